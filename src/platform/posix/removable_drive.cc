#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/removable_drive.h"

namespace actualiza {

Result<std::optional<std::string>> MountedMedia::Find(const std::string& name) {
  bool any_root = false;
  for (const std::string& root : roots_) {
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return ErrorFromErrno(errno);
    }
    any_root = true;
    std::vector<std::string> media;
    while (struct dirent* entry = ::readdir(dir)) {
      std::string d = entry->d_name;
      if (d == "." || d == "..") continue;
      media.push_back(d);
    }
    ::closedir(dir);
    std::sort(media.begin(), media.end());
    for (const std::string& medium : media) {
      std::string path = root + "/" + medium + "/" + name;
      auto kind = file_system_.Probe(path);
      if (!kind.ok()) return kind.error();
      if (*kind == PathKind::kFile) return std::optional<std::string>(path);
    }
  }
  if (!any_root) {
    Error error = ErrorFromErrno(ENODEV);
    error.kind = ErrorKind::kBadFileName;
    return error;
  }
  return std::optional<std::string>();
}

std::vector<std::string> SystemMediaRoots() {
  std::vector<std::string> roots;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    roots.push_back(std::string("/run/media/") + pw->pw_name);
    roots.push_back(std::string("/media/") + pw->pw_name);
  }
  roots.push_back("/media");
  return roots;
}

}  // namespace actualiza
