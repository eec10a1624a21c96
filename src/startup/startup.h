#ifndef ACTUALIZA_STARTUP_STARTUP_H_
#define ACTUALIZA_STARTUP_STARTUP_H_

#include <string>

#include "core/dialog_services.h"
#include "core/update_state.h"
#include "platform/file_system.h"
#include "platform/settings.h"
#include "startup/startup_windows.h"

namespace actualiza {

struct StartupServices {
  FileSystem& file_system;
  SettingsStore& settings;
  DialogServices& dialogs;
  StartupWindows& windows;
};

// ExeBasePath for a program file: its directory, a separator, and its file name without a
// trailing ".exe" (letter case ignored).
std::string ExeBasePathOf(const std::string& program_path);

// The start-up sequence, run by the backdrop window's load handling: checks the package appended
// to `program_path`, fills `state`, reads the settings, shows the backdrop, runs the
// previous-version step when it applies and shows the location window. Never returns: it ends
// the program through `services.dialogs`.
[[noreturn]] void RunStartup(const std::string& program_path, UpdateState& state,
                             StartupServices& services);

}  // namespace actualiza

#endif  // ACTUALIZA_STARTUP_STARTUP_H_
