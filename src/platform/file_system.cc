#include "platform/file_system.h"

#include "platform/folder.h"

namespace actualiza {

Result<std::unique_ptr<Folder>> FileSystem::OpenFolder(const std::string& path) {
  (void)path;
  return MakeError(OwnError::kNotSupported);
}

bool IsFolderEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

Status FileSystem::SyncOpenFiles(const std::vector<File*>& files) {
  for (File* file : files) {
    if (Status synced = file->Sync(); !synced.ok()) return synced;
  }
  return OkStatus();
}

Status FileSystem::SyncFiles(const std::string& directory, const std::vector<std::string>& paths,
                             const std::vector<File*>& unnamed) {
  if (Status synced = SyncOpenFiles(unnamed); !synced.ok()) return synced;
  for (const std::string& path : paths) {
    Result<std::unique_ptr<File>> file = OpenRead(path);
    if (!file.ok()) return file.error();
    Status synced = (*file)->Sync();
    // Opened for reading only: nothing is lost when closing fails.
    static_cast<void>((*file)->Close());
    if (!synced.ok()) return synced;
  }
  return SyncDirectory(directory);
}

}  // namespace actualiza
