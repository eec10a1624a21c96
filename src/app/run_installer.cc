#include "app/run_installer.h"

#include "platform/program_path.h"
#include "platform/removable_drive.h"
#include "platform/settings.h"
#include "startup/startup.h"
#include "update/procesa.h"

namespace actualiza {

void RunInstaller(DialogServices& dialogs, const MakeStartupWindows& make_windows,
                  const std::optional<RestartRequest>& restart) {
  UpdateState state;
  // The previous-version question was answered before the restart.
  if (restart) state.PreviousVersionAccepted = restart->previous_version_accepted;
  FileSystem& file_system = SystemFileSystem();
  std::unique_ptr<SettingsStore> settings = SystemSettingsStore();
  std::unique_ptr<RemovableDrive> drive = SystemRemovableDrive(file_system);

  UpdateRun run = [&](ProgressView& view) -> Result<RunResult> {
    RunServices services{file_system, dialogs, view, *drive};
    return Procesa(state, services);
  };
  std::unique_ptr<StartupWindows> windows = make_windows(state, dialogs, file_system, run);
  StartupServices services{file_system, *settings, dialogs, *windows};

  // The backdrop's load handling: start-up runs to the end of the program and never returns.
  RunStartup(OwnExecutablePath(), state, services);
}

}  // namespace actualiza
