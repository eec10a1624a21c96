#ifndef ACTUALIZA_UPDATE_TARGET_FOLDERS_H_
#define ACTUALIZA_UPDATE_TARGET_FOLDERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/file_system.h"

namespace actualiza {

// The folders inside the target directory that a package's names reach: "lib\es\textos.qm"
// reaches "lib" and "lib\es". Names are spelled as the package spells them, "\" between parts;
// paths are formed with JoinTargetPath. Nothing is ever done through a link: a folder that
// stands as a link (a junction on Windows) could lead out of the target directory, and is
// refused before anything is written through it.
class TargetFolders {
 public:
  // The folders of `target_name`, outermost first; none for a name without "\".
  static std::vector<std::string> FoldersOf(std::string_view target_name);

  // The first folder of `names` that stands in `target_dir` as something other than a directory
  // (a link, a file), as an access error that names it; a failed look is its own error. Called
  // before the first file changes, so that a package whose folders lead elsewhere changes
  // nothing.
  // `blocked` receives that folder's name as the package spells it, for the error box.
  static Status CheckFolders(FileSystem& file_system, const std::string& target_dir,
                             const std::vector<std::string>& names, std::string* blocked = nullptr);

  // Makes every folder of `target_name` stand as a directory before the file takes its name
  // there: a missing one is created, and recorded with the run's temporaries so that the run
  // removes it again if it is left empty; one that stands as a link or a file is refused as
  // CheckFolders refuses it. The folders and their parents are made durable by SyncNamed.
  // Repeated after a failure, it goes on from where it stopped.
  Status Prepare(FileSystem& file_system, const std::string& target_dir,
                 std::string_view target_name);

  // A file took its name, or was made, in the folder of `target_name`.
  void NoteNamed(std::string_view target_name);

  // Makes durable the entries of every folder, other than the target directory itself, in which
  // something was named or made since the last call: called before the ledger names the files.
  Status SyncNamed(FileSystem& file_system, const std::string& target_dir);

 private:
  // Upper-cased folders known to stand as directories in this run.
  std::unordered_set<std::string> ready_;
  // Folders (as spelled) whose entries changed and are not yet durable.
  std::vector<std::string> to_sync_;
  std::unordered_set<std::string> to_sync_upper_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_TARGET_FOLDERS_H_
