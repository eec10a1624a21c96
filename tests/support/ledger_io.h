#ifndef ACTUALIZA_TESTS_SUPPORT_LEDGER_IO_H_
#define ACTUALIZA_TESTS_SUPPORT_LEDGER_IO_H_

#include <memory>
#include <string>

#include "core/held_folders.h"
#include "ledger/version_file.h"

namespace actualiza {

// The ledger of state.TargetDir read and rewritten through the folder that `fs` opens there, as
// a run does, for tests of the ledger alone.
inline std::string ReadVersionFile(UpdateState& state, FileSystem& fs) {
  Result<std::unique_ptr<Folder>> root = fs.OpenFolder(state.TargetDir);
  if (!root.ok()) return std::string();
  HeldFolders held(std::move(*root));
  return ReadVersionFile(state, held);
}

inline StepOutcome WriteVersionFile(const UpdateState& state, const std::string& stamp_line,
                                    FileSystem& fs, StepRunner& runner) {
  Result<std::unique_ptr<Folder>> root = fs.OpenFolder(state.TargetDir);
  if (!root.ok()) return StepOutcome::kSkipped;
  return WriteVersionFile(state, stamp_line, **root, runner);
}

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_LEDGER_IO_H_
