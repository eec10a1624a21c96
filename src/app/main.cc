// actualiza: the self-extracting update installer. The program reads no command line and no
// environment of its own; everything comes from the package appended to this executable and from
// the updated application's settings.

#include <QApplication>
#include <memory>
#include <utility>

#include "app/run_installer.h"
#include "ui/qt/qt_dialog_services.h"
#include "ui/qt/qt_startup_windows.h"

int main(int argc, char** argv) {
  using namespace actualiza;
  QApplication application(argc, argv);
  InstallSpanishTranslations(application);

  QtDialogServices dialogs;
  RunInstaller(dialogs,
               [](UpdateState& state, DialogServices& boxes, FileSystem& file_system,
                  UpdateRun run) -> std::unique_ptr<StartupWindows> {
                 return std::make_unique<QtStartupWindows>(state, boxes, file_system,
                                                           std::move(run));
               });
}
