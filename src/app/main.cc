// actualiza: the self-extracting update installer. The program reads no command line and no
// environment of its own; everything comes from the package appended to this executable and from
// the updated application's settings.

#include <QApplication>

#include "core/update_state.h"
#include "platform/file_system.h"
#include "platform/program_path.h"
#include "platform/removable_drive.h"
#include "platform/settings.h"
#include "startup/startup.h"
#include "ui/qt/qt_dialog_services.h"
#include "ui/qt/qt_startup_windows.h"
#include "update/procesa.h"

int main(int argc, char** argv) {
  using namespace actualiza;
  QApplication application(argc, argv);
  InstallSpanishTranslations(application);

  UpdateState state;
  FileSystem& file_system = SystemFileSystem();
  IniSettingsStore settings(UserSettingsDirectory());
  MountedMedia drive(file_system, SystemMediaRoots());
  QtDialogServices dialogs;

  UpdateRun run = [&](ProgressView& view) -> Result<RunResult> {
    RunServices services{file_system, dialogs, view, drive};
    return Procesa(state, services);
  };
  QtStartupWindows windows(state, dialogs, file_system, run);
  StartupServices services{file_system, settings, dialogs, windows};

  // The backdrop's load handling: start-up runs to the end of the program and never returns.
  RunStartup(OwnExecutablePath(), state, services);
}
