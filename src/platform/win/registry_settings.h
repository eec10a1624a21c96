#ifndef ACTUALIZA_PLATFORM_WIN_REGISTRY_SETTINGS_H_
#define ACTUALIZA_PLATFORM_WIN_REGISTRY_SETTINGS_H_

#include <string>

#include "platform/settings.h"

namespace actualiza {

// The per-user program settings of the registry, where the updated application keeps its own:
// HKEY_CURRENT_USER\Software\VB and VBA Program Settings\<application>\<section>, one REG_SZ
// value per key. Key and value names are compared ignoring case by the registry itself.
// A missing application, section or key, a value that is not text, and a name that cannot denote
// one single key (empty, or holding a backslash) all read as an empty text.
class RegistrySettingsStore final : public SettingsStore {
 public:
  Result<std::string> ReadSetting(const std::string& application, const std::string& section,
                                  const std::string& key) override;
};

// The registry key, below HKEY_CURRENT_USER, that holds `application`'s sections.
std::wstring ProgramSettingsKey(const std::wstring& application);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_REGISTRY_SETTINGS_H_
