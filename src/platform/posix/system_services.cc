#include "platform/removable_drive.h"
#include "platform/settings.h"

namespace actualiza {

std::unique_ptr<SettingsStore> SystemSettingsStore() {
  return std::make_unique<IniSettingsStore>(UserSettingsDirectory());
}

std::unique_ptr<RemovableDrive> SystemRemovableDrive(FileSystem& file_system) {
  return std::make_unique<MountedMedia>(file_system, SystemMediaRoots());
}

}  // namespace actualiza
