#include "core/held_folders.h"

#include <utility>

#include "platform/cp1252.h"

namespace actualiza {
namespace {

constexpr char kSeparator = '\\';

}  // namespace

HeldFolders::HeldFolders(std::unique_ptr<Folder> root) { root_.folder = std::move(root); }

std::string_view HeldFolders::FolderOf(std::string_view name) {
  const size_t last = name.rfind(kSeparator);
  return last == std::string_view::npos ? std::string_view() : name.substr(0, last);
}

std::string_view HeldFolders::LeafOf(std::string_view name) {
  const size_t last = name.rfind(kSeparator);
  return last == std::string_view::npos ? name : name.substr(last + 1);
}

Result<Folder*> HeldFolders::Find(std::string_view folder) { return Walk(folder, false); }

Result<Folder*> HeldFolders::Reach(std::string_view folder) { return Walk(folder, true); }

Result<Folder*> HeldFolders::Walk(std::string_view folder, bool make) {
  Node* node = &root_;
  size_t begin = 0;
  while (begin < folder.size()) {
    size_t end = folder.find(kSeparator, begin);
    if (end == std::string_view::npos) end = folder.size();
    const std::string part(folder.substr(begin, end - begin));
    begin = end + 1;
    std::unique_ptr<Node>& child = node->children[UpperCase(part)];
    if (child == nullptr) {
      Result<EntryKind> kind = node->folder->ProbeEntry(part);
      if (!kind.ok()) {
        node->children.erase(UpperCase(part));
        return kind.error();
      }
      bool made = false;
      Result<std::unique_ptr<Folder>> opened = MakeError(OwnError::kNotSupported);
      if (*kind == EntryKind::kNone) {
        if (!make) {
          node->children.erase(UpperCase(part));
          return static_cast<Folder*>(nullptr);
        }
        opened = node->folder->MakeFolder(part);
        made = opened.ok();
        // Made meanwhile by someone else: what stands there now is opened as any folder is.
        if (!made && IsAlreadyExists(opened.error())) opened = node->folder->OpenFolder(part);
      } else {
        opened = node->folder->OpenFolder(part);
      }
      if (!opened.ok()) {
        node->children.erase(UpperCase(part));
        return opened.error();
      }
      child = std::make_unique<Node>();
      child->folder = std::move(*opened);
      child->parent = node;
      child->part = part;
      if (made) made_.push_back(child.get());
    }
    node = child.get();
  }
  return node->folder.get();
}

// A folder is let go, with whatever is held inside it, before it is removed through its parent:
// a system that holds folders against deletion refuses to remove one this process still holds.
// The deepest go first, so that every folder the run made inside another is let go and removed
// before it; a folder reached again afterwards is opened anew.
void HeldFolders::RemoveEmptyMade() {
  for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
    Node* parent = (*it)->parent;
    const std::string part = (*it)->part;
    parent->children.erase(UpperCase(part));
    static_cast<void>(parent->folder->RemoveEmptyFolder(part));
  }
  made_.clear();
}

}  // namespace actualiza
