#ifndef ACTUALIZA_UPDATE_TARGET_FOLDERS_H_
#define ACTUALIZA_UPDATE_TARGET_FOLDERS_H_

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/held_folders.h"

namespace actualiza {

// The folders inside the target directory that a package's names reach: "lib\es\textos.qm"
// reaches "lib" and "lib\es". Names are spelled as the package spells them, "\" between parts.
// Every folder is held for the run (see HeldFolders), and nothing is ever done through a link
// or onto another mount: a folder that stands as one is refused, before anything is written
// there.
class TargetFolders {
 public:
  explicit TargetFolders(HeldFolders& held) : held_(held) {}

  // The folders of `target_name`, outermost first; none for a name without "\".
  static std::vector<std::string> FoldersOf(std::string_view target_name);

  // The first folder of `names` that stands in the target directory as something other than a
  // folder of it (a link, a mount point, a file), as an access error that names it; a failed
  // look is its own error. Called before the first file changes, so that a package whose folders
  // lead elsewhere changes nothing. The folders that stand are held from here on.
  // `blocked` receives that folder's name as the package spells it, for the error box.
  Status CheckFolders(const std::vector<std::string>& names, std::string* blocked = nullptr);

  // The held folder in which `target_name` takes its name, every folder of it made to stand
  // first: a missing one is made from its held parent, and removed again when the run leaves it
  // empty; one that stands as a link, a mount point or a file is refused as CheckFolders refuses
  // it. The folders made are made durable by SyncNamed. Repeated after a failure, it goes on from
  // where it stopped.
  Result<Folder*> Prepare(std::string_view target_name);
  // The held folder of `target_name`, which Prepare has reached.
  Folder& Of(std::string_view target_name);
  Folder& root() { return held_.root(); }

  // A file took its name, or was made, in `folder`.
  void NoteNamed(Folder& folder);

  // Makes durable the entries of every folder, other than the target directory itself, in which
  // something was named or made since the last call: called before the ledger names the files.
  Status SyncNamed();

 private:
  HeldFolders& held_;
  // Folders whose entries changed and are not yet durable, in the order noted.
  std::vector<Folder*> to_sync_;
  std::unordered_set<Folder*> to_sync_set_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_TARGET_FOLDERS_H_
