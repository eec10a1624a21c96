#include "platform/file_system.h"

#include "platform/folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace actualiza {

Result<std::unique_ptr<Folder>> FileSystem::OpenFolder(const std::string& path) {
  (void)path;
  return MakeError(OwnError::kNotSupported);
}

Result<std::unique_ptr<File>> CreateNewFile(const std::string& path) {
#ifdef _WIN32
  return SystemFileSystem().CreateExclusive(path);
#else
  const size_t slash = path.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  Result<std::unique_ptr<Folder>> folder = SystemFileSystem().OpenFolder(directory);
  if (!folder.ok()) return folder.error();
  return (*folder)->CreateExclusive(slash == std::string::npos ? path : path.substr(slash + 1));
#endif
}

bool IsRefusedFolder(const Error& error) {
#ifdef _WIN32
  return error.code == ERROR_CANT_ACCESS_FILE || error.code == ERROR_NOT_SAME_DEVICE;
#else
  return error.code == ELOOP || error.code == EXDEV;
#endif
}

bool IsFolderEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == '\0') return false;
  }
  return true;
}

Status Folder::SyncFiles(const std::vector<std::string>& names, const std::vector<File*>& unnamed) {
  for (File* file : unnamed) {
    if (Status synced = file->Sync(); !synced.ok()) return synced;
  }
  for (const std::string& name : names) {
    Result<std::unique_ptr<File>> file = OpenRead(name);
    if (!file.ok()) return file.error();
    Status synced = (*file)->Sync();
    // Opened for reading only: nothing is lost when closing fails.
    static_cast<void>((*file)->Close());
    if (!synced.ok()) return synced;
  }
  return Sync();
}

#ifdef _WIN32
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
#endif

}  // namespace actualiza
