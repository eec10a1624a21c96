#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/file_system.h"
#include "platform/line_reader.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace actualiza {
Result<std::string> IniSettingsStore::ReadSetting(const std::string& application,
                                                  const std::string& section,
                                                  const std::string& key) {
  if (!IsPlainFileName(application)) return std::string();
  // Only an ordinary file holds settings: the file system opens nothing else, and never waits.
  Result<std::unique_ptr<File>> file =
      SystemFileSystem().OpenRead(directory_ + "/" + application + ".ini");
  if (!file.ok()) {
    // A name that no file can have has no settings either; nor has anything but a file.
    const int code = file.error().code;
    if (code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG || code == EISDIR ||
        code == ENXIO) {
      return std::string();
    }
    return file.error();
  }
  Result<std::string> value = FindIniValue(**file, section, key);
  (void)(*file)->Close();
  return value;
}

std::string UserSettingsDirectory() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    return xdg;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.config";
  }
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return std::string(pw->pw_dir) + "/.config";
  }
  return ".config";
}

}  // namespace actualiza
