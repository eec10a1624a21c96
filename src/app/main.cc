// actualiza: the self-extracting update installer. A program with a package behind it reads no
// command line and no environment of its own; everything comes from the package appended to this
// executable and from the updated application's settings. Without a package it answers --help
// and --version.

#include <QApplication>
#include <iostream>
#include <memory>
#include <utility>

#include "app/run_installer.h"
#include "platform/command_line.h"
#include "platform/program_path.h"
#include "ui/program_options.h"
#include "ui/qt/display_check.h"
#include "ui/qt/qt_dialog_services.h"
#include "ui/qt/qt_startup_windows.h"

int main(int argc, char** argv) {
  using namespace actualiza;
  if (std::optional<int> answered =
          AnswerCommandLine(ProgramArguments(argc, argv),
                            CarriesPackage(SystemFileSystem(), OwnExecutablePath()), std::cout)) {
    return *answered;
  }
  ExpectDisplay();
  QApplication application(argc, argv);
  DisplayReached();
  InstallSpanishTranslations(application);

  QtDialogServices dialogs;
  RunInstaller(dialogs,
               [](UpdateState& state, DialogServices& boxes, FileSystem& file_system,
                  UpdateRun run) -> std::unique_ptr<StartupWindows> {
                 return std::make_unique<QtStartupWindows>(state, boxes, file_system,
                                                           std::move(run));
               });
}
