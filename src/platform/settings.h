#ifndef ACTUALIZA_PLATFORM_SETTINGS_H_
#define ACTUALIZA_PLATFORM_SETTINGS_H_

#include <memory>
#include <string>

#include "platform/error.h"

namespace actualiza {

// The per-user settings store in which the updated application keeps its settings. Read only.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The text stored under `key`, or an empty text when the application, the section or the key
  // does not exist.
  virtual Result<std::string> ReadSetting(const std::string& application, const std::string& section,
                                          const std::string& key) = 0;
};

// Settings kept as INI files, one per application: `directory`/<application>.ini. Section and key
// names are compared ignoring letter case; values are taken literally up to the end of the line.
// An application name that is not a plain file name has no settings.
class IniSettingsStore final : public SettingsStore {
 public:
  explicit IniSettingsStore(std::string directory) : directory_(std::move(directory)) {}
  Result<std::string> ReadSetting(const std::string& application, const std::string& section,
                                  const std::string& key) override;

 private:
  std::string directory_;
};

// The settings store of the machine for the current user: the registry's per-user program
// settings on Windows, IniSettingsStore over UserSettingsDirectory() elsewhere.
std::unique_ptr<SettingsStore> SystemSettingsStore();

// The user's settings directory: $XDG_CONFIG_HOME, else $HOME/.config, else the home directory of
// the password database.
std::string UserSettingsDirectory();

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_SETTINGS_H_
