#ifndef ACTUALIZA_TESTS_SUPPORT_CREATE_FILE_H_
#define ACTUALIZA_TESTS_SUPPORT_CREATE_FILE_H_

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/folder.h"

namespace actualiza {

// A new file at `path`, made through `fs` in the folder that holds it, for tests that write
// outside an installation.
inline Result<std::unique_ptr<File>> CreateFileAt(FileSystem& fs, const std::string& path) {
  const size_t slash = path.find_last_of(kPathSeparator);
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  Result<std::unique_ptr<Folder>> folder = fs.OpenFolder(directory);
  if (!folder.ok()) return folder.error();
  return (*folder)->CreateExclusive(slash == std::string::npos ? path : path.substr(slash + 1));
}

// The lock of the folder at `path`, taken through `fs` as a run takes it.
inline Result<std::unique_ptr<DirectoryLock>> LockFolderAt(FileSystem& fs, const std::string& path,
                                                           const std::string& lock_name) {
  Result<std::unique_ptr<Folder>> folder = fs.OpenFolder(path);
  if (!folder.ok()) return folder.error();
  return (*folder)->Lock(lock_name);
}

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_CREATE_FILE_H_
