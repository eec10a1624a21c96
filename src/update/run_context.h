#ifndef ACTUALIZA_UPDATE_RUN_CONTEXT_H_
#define ACTUALIZA_UPDATE_RUN_CONTEXT_H_

#include <optional>
#include <string>
#include <unordered_set>

#include "core/dialog_services.h"
#include "core/progress_view.h"
#include "core/step_runner.h"
#include "core/update_state.h"
#include "package/package_stream.h"
#include "platform/file_system.h"
#include "update/target_folders.h"

namespace actualiza {

class InflateAhead;

// The values of one update run. They start at 0, false or empty with each run.
struct RunValues {
  // 0-based index of the record being handled.
  int RecordIndex = 0;
  // The current record is to be installed. Carries over from record to record.
  bool DoUpdate = false;
  // Index in FileTable of the entry that last decided DoUpdate; 0 while none has.
  int MatchedIndex = 0;
  bool AnyFailed = false;
  // Files replaced in this run.
  int UpdatedCount = 0;
  // The name of the last record header read; it stays until the next header is read.
  std::string RecordName;
  // The last error text of the decompression in this run.
  std::string GunzipErrorText;
};

// What the run knows of the names in the target directory: the names that stood there when it
// was listed, before the run's first record was staged, and the names the run installed since.
// A name in neither needs no look on the disk, which saves two look-ups of every new file in a
// large directory. Names are compared upper-cased, so that a system that ignores letter case finds
// the names it would open. Without a listing every name may stand.
class TargetListing {
 public:
  // Lists the directory, once per run; a listing that fails is not tried again.
  void ListOnce(Folder& directory);
  // Whether something may stand at `name`.
  bool MayStand(const std::string& name) const;
  void NoteInstalled(const std::string& name);
  bool WasInstalled(const std::string& name) const;

 private:
  bool tried_ = false;
  std::optional<std::unordered_set<std::string>> listed_;
  std::unordered_set<std::string> installed_;
};

// What installing a record needs from the run.
struct InstallContext {
  UpdateState& state;
  FileSystem& file_system;
  DialogServices& dialogs;
  ProgressView& view;
  StepRunner& runner;
  PackageStream& stream;
  RunValues& values;
  TargetListing& listing;
  // The folders inside the target directory that the run's names reach, held for the run; the
  // root is the target directory itself.
  TargetFolders& folders;
  // The records of volume 0 inflated ahead of the run; null when none are.
  InflateAhead* ahead = nullptr;
};

// The file named `target_name` was not installed: the ledger must go on recording what the
// directory held before.
void RecordFailed(InstallContext& context, const std::string& target_name, int matched_index);

// Removes whatever stands at `name` in `folder`, except a folder. True when nothing stands there
// afterwards, also when there was nothing; false when the removal failed. Never reports.
bool DeleteIfPresent(Folder& folder, const std::string& name);

// The file `target_name` fails on its own with the decompression message for `fault`, an error
// text that begins as the decompression's own do; the message and the run's GunzipErrorText keep
// its first 256 characters.
void ShowDecompressionMessage(InstallContext& context, const std::string& fault);
// The fault of a file `target_name` whose copy at `path` could not be made, or whose name could
// not be given: the file's name first, where every cut of the text keeps it.
std::string CannotCreateFault(const InstallContext& context, const std::string& target_name,
                              const std::string& path, const std::string& description);

// Appends `text` to the list of files.
void AppendToFiles(ProgressView& view, const std::string& text);

// Moves the caret of the list of files behind its last character.
void MoveFilesCaretToEnd(ProgressView& view);

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_RUN_CONTEXT_H_
