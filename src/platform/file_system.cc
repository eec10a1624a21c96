#include "platform/file_system.h"

#include <cerrno>
#include <utility>

#include "platform/folder.h"

namespace actualiza {

// A file system without folders of its own holds none.
Result<std::unique_ptr<Folder>> FileSystem::OpenFolder(const std::string& path) {
  (void)path;
  return MakeError(OwnError::kNotSupported);
}

Result<std::unique_ptr<File>> CreateNewFile(const std::string& path) {
  // The folder is the path up to its last separator, which a root keeps ("/", "C:\\").
#ifdef _WIN32
  const size_t cut = path.find_last_of("\\/:");
  const bool keeps_separator =
      cut != std::string::npos && (cut == 0 || path[cut] == ':' || path[cut - 1] == ':');
#else
  const size_t cut = path.find_last_of('/');
  const bool keeps_separator = cut == 0;
#endif
  if (cut == std::string::npos) {
    Result<std::unique_ptr<Folder>> folder = SystemFileSystem().OpenFolder(".");
    if (!folder.ok()) return folder.error();
    return (*folder)->CreateExclusive(path);
  }
  Result<std::unique_ptr<Folder>> folder =
      SystemFileSystem().OpenFolder(path.substr(0, keeps_separator ? cut + 1 : cut));
  if (!folder.ok()) return folder.error();
  return (*folder)->CreateExclusive(path.substr(cut + 1));
}

// Windows recognises its refusals beside the code that makes them.
#ifndef _WIN32
bool IsRefusedFolder(const Error& error) { return error.code == ELOOP || error.code == EXDEV; }
#endif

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

}  // namespace actualiza
