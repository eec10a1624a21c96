#ifndef ACTUALIZA_APP_RUN_INSTALLER_H_
#define ACTUALIZA_APP_RUN_INSTALLER_H_

#include <functional>
#include <memory>
#include <optional>

#include "core/dialog_services.h"
#include "core/update_state.h"
#include "platform/file_system.h"
#include "platform/folder_access.h"
#include "startup/startup_windows.h"
#include "ui/ubicacion.h"

namespace actualiza {

// Builds a front end's start-up windows over the installer's state and services.
using MakeStartupWindows = std::function<std::unique_ptr<StartupWindows>(
    UpdateState& state, DialogServices& dialogs, FileSystem& file_system, UpdateRun run)>;

// The installer program on any front end: assembles the system's file system, settings store and
// removable drive with the front end's dialogs and windows, and runs start-up, which ends the
// program. `restart` is what the process that restarted this one as administrator told it.
[[noreturn]] void RunInstaller(DialogServices& dialogs, const MakeStartupWindows& make_windows,
                               const std::optional<RestartRequest>& restart = std::nullopt);

}  // namespace actualiza

#endif  // ACTUALIZA_APP_RUN_INSTALLER_H_
