#include "update/target_folders.h"

#include "platform/cp1252.h"

namespace actualiza {
namespace {

constexpr char kSeparator = '\\';

Error FolderInTheWay(const std::string& path, bool link) {
  return Error{ErrorKind::kAccess,
               "La carpeta " + path +
                   (link ? " es un enlace a otro lugar; no se instala nada a través de ella"
                         : " no es una carpeta"),
               0};
}

}  // namespace

std::vector<std::string> TargetFolders::FoldersOf(std::string_view target_name) {
  std::vector<std::string> folders;
  for (size_t p = target_name.find(kSeparator); p != std::string_view::npos;
       p = target_name.find(kSeparator, p + 1)) {
    folders.emplace_back(target_name.substr(0, p));
  }
  return folders;
}

// A folder that fails to be held is told apart by what stands at its name: a link or a mount
// point leads elsewhere, a file is no folder; anything else is the system's own failure.
static Error WhyNotHeld(HeldFolders& held, const std::string& folder, const Error& failure) {
  Result<Folder*> parent = held.Find(HeldFolders::FolderOf(folder));
  if (!parent.ok() || *parent == nullptr) return failure;
  const std::string leaf(HeldFolders::LeafOf(folder));
  const std::string path = JoinPath((*parent)->display_path(), leaf);
  Result<EntryKind> kind = (*parent)->ProbeEntry(leaf);
  if (kind.ok() && *kind == EntryKind::kLink) return FolderInTheWay(path, true);
  if (kind.ok() && *kind == EntryKind::kOther) return FolderInTheWay(path, false);
  if (IsRefusedFolder(failure)) return FolderInTheWay(path, true);
  return failure;
}

Status TargetFolders::CheckFolders(const std::vector<std::string>& names, std::string* blocked) {
  std::unordered_set<std::string> seen;
  for (const std::string& name : names) {
    for (const std::string& folder : FoldersOf(name)) {
      if (!seen.insert(UpperCase(folder)).second) continue;
      Result<Folder*> found = held_.Find(folder);
      if (!found.ok()) {
        if (blocked != nullptr) *blocked = folder;
        return WhyNotHeld(held_, folder, found.error());
      }
      // Nothing there: nothing deeper is there either.
      if (*found == nullptr) break;
    }
  }
  return OkStatus();
}

Result<Folder*> TargetFolders::Prepare(std::string_view target_name) {
  Folder* parent = &held_.root();
  for (const std::string& folder : FoldersOf(target_name)) {
    const size_t made_before = held_.made_count();
    Result<Folder*> found = held_.Reach(folder);
    if (!found.ok()) {
      if (IsNameTooLong(found.error())) return found.error();
      return WhyNotHeld(held_, folder, found.error());
    }
    // A folder made here is new: its own entry lies in its parent.
    if (held_.made_count() != made_before) NoteNamed(*parent);
    parent = *found;
  }
  return parent;
}

Folder& TargetFolders::Of(std::string_view target_name) {
  Result<Folder*> found = held_.Find(HeldFolders::FolderOf(target_name));
  return found.ok() && *found != nullptr ? **found : held_.root();
}

void TargetFolders::NoteNamed(Folder& folder) {
  if (&folder == &held_.root()) return;
  if (to_sync_set_.insert(&folder).second) to_sync_.push_back(&folder);
}

Status TargetFolders::SyncNamed() {
  // Deepest first is not needed: each folder's own entry is synced with its parent's, which is
  // in the list too when the folder was made in this run.
  while (!to_sync_.empty()) {
    Status synced = to_sync_.back()->Sync();
    if (!synced.ok()) return synced;
    to_sync_set_.erase(to_sync_.back());
    to_sync_.pop_back();
  }
  return OkStatus();
}

}  // namespace actualiza
