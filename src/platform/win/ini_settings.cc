#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/cp1252.h"
#include "platform/file_system.h"
#include "platform/settings.h"

namespace actualiza {
namespace {

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\:*?<>\"|\0", 10)) == std::string::npos;
}

}  // namespace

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
  std::string text;
  std::vector<std::byte> buffer(4096);
  for (;;) {
    auto n = (*file)->ReadAt(text.size(), buffer);
    if (!n.ok()) return n.error();
    if (*n == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), *n);
  }
  (void)(*file)->Close();

  const std::string wanted_section = UpperCase(section);
  const std::string wanted_key = UpperCase(key);
  bool in_section = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      in_section = UpperCase(Trim(std::string_view(t).substr(1, t.size() - 2))) == wanted_section;
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (UpperCase(Trim(line.substr(0, eq))) == wanted_key) return std::string(line.substr(eq + 1));
  }
  return std::string();
}

}  // namespace actualiza
