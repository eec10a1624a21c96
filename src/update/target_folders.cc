#include "update/target_folders.h"

#include "core/run_leftovers.h"
#include "platform/cp1252.h"

namespace actualiza {
namespace {

constexpr char kSeparator = '\\';

Error FolderInTheWay(const std::string& path, EntryKind kind) {
  return Error{ErrorKind::kAccess,
               "La carpeta " + path +
                   (kind == EntryKind::kLink
                        ? " es un enlace a otro lugar; no se instala nada a través de ella"
                        : " no es una carpeta"),
               0};
}

// The folder that holds `name`, empty for a name directly in the target directory.
std::string_view FolderOf(std::string_view name) {
  const size_t last = name.rfind(kSeparator);
  return last == std::string_view::npos ? std::string_view() : name.substr(0, last);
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

Status TargetFolders::CheckFolders(FileSystem& file_system, const std::string& target_dir,
                                   const std::vector<std::string>& names, std::string* blocked) {
  std::unordered_set<std::string> seen;
  for (const std::string& name : names) {
    for (const std::string& folder : FoldersOf(name)) {
      if (!seen.insert(UpperCase(folder)).second) continue;
      const std::string path = JoinTargetPath(target_dir, folder);
      Result<EntryKind> kind = file_system.ProbeEntry(path);
      if (!kind.ok()) return kind.error();
      // Nothing there: nothing deeper is there either.
      if (*kind == EntryKind::kNone) break;
      if (*kind != EntryKind::kDirectory) {
        if (blocked != nullptr) *blocked = folder;
        return FolderInTheWay(path, *kind);
      }
    }
  }
  return OkStatus();
}

Status TargetFolders::Prepare(FileSystem& file_system, const std::string& target_dir,
                              std::string_view target_name) {
  for (const std::string& folder : FoldersOf(target_name)) {
    const std::string upper = UpperCase(folder);
    if (ready_.contains(upper)) continue;
    const std::string path = JoinTargetPath(target_dir, folder);
    Result<EntryKind> kind = file_system.ProbeEntry(path);
    if (!kind.ok()) return kind.error();
    if (*kind == EntryKind::kNone) {
      Status made = file_system.MakeDirectory(path);
      if (!made.ok()) {
        // Made meanwhile by someone else: what stands there now is judged as any folder is.
        kind = file_system.ProbeEntry(path);
        if (!kind.ok() || *kind == EntryKind::kNone) return made;
      } else {
        RunLeftovers::Current().CreatedFolder(path);
        // The new folder's own entry lies in its parent.
        NoteNamed(folder);
        kind = EntryKind::kDirectory;
      }
    }
    if (*kind != EntryKind::kDirectory) return FolderInTheWay(path, *kind);
    ready_.insert(upper);
  }
  return OkStatus();
}

void TargetFolders::NoteNamed(std::string_view target_name) {
  const std::string_view folder = FolderOf(target_name);
  if (folder.empty()) return;
  if (to_sync_upper_.insert(UpperCase(folder)).second) to_sync_.emplace_back(folder);
}

Status TargetFolders::SyncNamed(FileSystem& file_system, const std::string& target_dir) {
  // Deepest first is not needed: each folder's own entry is synced with its parent's, which is
  // in the list too when the folder was made in this run.
  while (!to_sync_.empty()) {
    Status synced = file_system.SyncDirectory(JoinTargetPath(target_dir, to_sync_.back()));
    if (!synced.ok()) return synced;
    to_sync_upper_.erase(UpperCase(to_sync_.back()));
    to_sync_.pop_back();
  }
  return OkStatus();
}

}  // namespace actualiza
