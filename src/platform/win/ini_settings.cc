#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/line_reader.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace actualiza {
Result<std::string> IniSettingsStore::ReadSetting(const std::string& application,
                                                  const std::string& section,
                                                  const std::string& key) {
  if (!IsPlainFileName(application)) return std::string();
  auto file = SystemFileSystem().OpenRead(JoinPath(directory_, application + ".ini"));
  if (!file.ok()) {
    const int code = file.error().code;
    // No such file, or a name that no file can have (a device name): no settings.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
        code == ERROR_INVALID_NAME) {
      return std::string();
    }
    return file.error();
  }
  Result<std::string> value = FindIniValue(**file, section, key);
  (void)(*file)->Close();
  return value;
}

}  // namespace actualiza
