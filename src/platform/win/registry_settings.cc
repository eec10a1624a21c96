#include "platform/win/registry_settings.h"

#include <windows.h>

#include <optional>

#include "platform/win/system_error.h"
#include "platform/win/wide_text.h"

namespace actualiza {
namespace {

// The name of one key level: a non-empty UTF-8 text without a backslash, which would make it a
// path of several levels.
std::optional<std::wstring> KeyLevel(const std::string& name) {
  if (name.empty() || name.find('\\') != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return Utf8ToWide(name);
}

}  // namespace

std::wstring ProgramSettingsKey(const std::wstring& application) {
  return L"Software\\VB and VBA Program Settings\\" + application;
}

Result<std::string> RegistrySettingsStore::ReadSetting(const std::string& application,
                                                       const std::string& section,
                                                       const std::string& key) {
  std::optional<std::wstring> wide_application = KeyLevel(application);
  std::optional<std::wstring> wide_section = KeyLevel(section);
  std::optional<std::wstring> wide_key =
      key.find('\0') == std::string::npos && !key.empty() ? Utf8ToWide(key) : std::nullopt;
  if (!wide_application || !wide_section || !wide_key) return std::string();
  std::wstring subkey = ProgramSettingsKey(*wide_application) + L"\\" + *wide_section;

  std::wstring value(64, L'\0');
  for (;;) {
    DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    LSTATUS rc = ::RegGetValueW(HKEY_CURRENT_USER, subkey.c_str(), wide_key->c_str(), RRF_RT_REG_SZ,
                                nullptr, value.data(), &size);
    if (rc == ERROR_MORE_DATA) {
      value.resize(size / sizeof(wchar_t) + 1);
      continue;
    }
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_UNSUPPORTED_TYPE) return std::string();
    if (rc != ERROR_SUCCESS) return ErrorFromSystemCode(static_cast<unsigned long>(rc));
    // The text ends at its first NUL; RegGetValueW guarantees one.
    value.resize(size / sizeof(wchar_t));
    size_t end = value.find(L'\0');
    if (end != std::wstring::npos) value.resize(end);
    return WideToUtf8(value);
  }
}

std::unique_ptr<SettingsStore> SystemSettingsStore() {
  return std::make_unique<RegistrySettingsStore>();
}

}  // namespace actualiza
