#ifndef ACTUALIZA_CORE_HELD_FOLDERS_H_
#define ACTUALIZA_CORE_HELD_FOLDERS_H_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder.h"

namespace actualiza {

// The installation folder and every folder inside it that a run has reached, each opened from
// its parent's handle one part at a time and held until the run ends, so that whatever comes to
// stand at their paths meanwhile, everything the run does there is done in these folders.
// Folders are named as a package spells them, "\" between parts ("lib\es"), and told apart
// ignoring letter case, as package names are; the empty name is the installation folder.
class HeldFolders {
 public:
  explicit HeldFolders(std::unique_ptr<Folder> root);
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  Folder& root() { return *root_.folder; }

  // The held folder `folder`, opened part by part where it is not held yet. Null, without an
  // error, when one of its parts does not stand (nothing deeper does either); an error when one
  // stands as a link, a mount point or anything but a folder, or cannot be opened.
  Result<Folder*> Find(std::string_view folder);
  // As Find, but a part that does not stand is made, and remembered as made by this run.
  Result<Folder*> Reach(std::string_view folder);

  // How many folders this run has made so far.
  size_t made_count() const { return made_.size(); }

  // Removes every folder this run made that is empty now, the deepest first, each let go before
  // it is removed; a folder that holds anything stays. Folder pointers handed out for the
  // folders made, and for any folder held inside them, are no longer valid. Never reports.
  void RemoveEmptyMade();

  // The last part of `name` and the folder that holds it: "a.dll" and "lib" for "lib\a.dll".
  static std::string_view FolderOf(std::string_view name);
  static std::string_view LeafOf(std::string_view name);

 private:
  struct Node {
    std::unique_ptr<Folder> folder;
    std::map<std::string, std::unique_ptr<Node>> children;  // by upper-cased part
    Node* parent = nullptr;
    std::string part;  // as spelled when it was reached
  };

  Result<Folder*> Walk(std::string_view folder, bool make);

  Node root_;
  // In the order made: a folder is made after the one that holds it.
  std::vector<Node*> made_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_HELD_FOLDERS_H_
