#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/removable_drive.h"

namespace actualiza {

Result<std::optional<std::string>> MountedMedia::Find(const std::string& name) {
  bool any_root = false;
  // A failure to list the file itself on a medium that could be entered; reported only when no
  // medium holds the file.
  std::optional<Error> failed_listing;
  for (const std::string& root : roots_) {
    DIR* dir = ::opendir(root.c_str());
    if (dir == nullptr) {
      // A root that exists but cannot be listed holds no medium that the user can give us.
      if (errno != ENOENT && errno != ENOTDIR) any_root = true;
      continue;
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
      if (!kind.ok()) {
        // A medium that cannot be entered (another user's, say) does not hold the file; the
        // search goes on with the others.
        if (kind.error().kind != ErrorKind::kAccess && !failed_listing) {
          failed_listing = kind.error();
        }
        continue;
      }
      if (*kind == PathKind::kFile) return std::optional<std::string>(path);
    }
  }
  if (!any_root) {
    Error error = ErrorFromErrno(ENODEV);
    error.kind = ErrorKind::kBadFileName;
    return error;
  }
  if (failed_listing) return *failed_listing;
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
