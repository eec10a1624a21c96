#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "platform/cp1252.h"
#include "platform/settings.h"

namespace actualiza {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

}  // namespace

Result<std::string> IniSettingsStore::ReadSetting(const std::string& application,
                                                  const std::string& section,
                                                  const std::string& key) {
  if (!IsPlainFileName(application)) return std::string();
  std::string path = directory_ + "/" + application + ".ini";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // A name that no file can have has no settings either.
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return std::string();
    return ErrorFromErrno(errno);
  }
  std::string wanted_section = UpperCase(section);
  std::string wanted_key = UpperCase(key);
  bool in_section = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[' && t.back() == ']') {
      in_section = UpperCase(Trim(t.substr(1, t.size() - 2))) == wanted_section;
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (UpperCase(Trim(line.substr(0, eq))) == wanted_key) return line.substr(eq + 1);
  }
  if (in.bad()) return ErrorFromErrno(EIO);
  return std::string();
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
