// actualiza: the self-extracting update installer. A program with a package behind it reads no
// command line and no environment of its own; everything comes from the package appended to this
// executable and from the updated application's settings. Without a package it answers --help
// and --version.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iostream>
#include <memory>
#include <utility>

#include "app/run_installer.h"
#include "core/run_leftovers.h"
#include "platform/command_line.h"
#include "platform/program_path.h"
#include "ui/program_end.h"
#include "ui/program_options.h"
#include "ui/qt/display_check.h"
#include "ui/qt/qt_dialog_services.h"
#include "ui/qt/qt_startup_windows.h"

namespace {

// The write end of the pipe that hands the system's request to end over to the event loop.
int end_request_pipe = -1;

// Only hands the signal over: one byte into the pipe, which a full pipe may drop (a request is
// already waiting then).
void HandOverEndSignal(int) {
  const int saved_errno = errno;
  const char byte = 0;
  static_cast<void>(::write(end_request_pipe, &byte, 1));
  errno = saved_errno;
}

// From here on SIGTERM, SIGHUP and SIGINT (a logout, a closed terminal, Ctrl+C) end the program
// from its event loop, by the way a person leaves: the first time the program handles its events
// (between two files of a run, or while a box or prompt waits), EndAtSystemRequest runs. Null,
// and the signals keep their usual effect, when the pipe cannot be made.
std::unique_ptr<QSocketNotifier> HandEndSignalsToEventLoop(actualiza::DialogServices& dialogs) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  end_request_pipe = ends[1];
  auto notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
  QObject::connect(notifier.get(), &QSocketNotifier::activated, [&dialogs] {
    actualiza::RunEventHandler([&dialogs] { actualiza::EndAtSystemRequest(dialogs); }, nullptr);
  });
  struct sigaction action {};
  action.sa_handler = HandOverEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
  return notifier;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace actualiza;
  // While this is the only thread: the toolkit starts its own as it reaches the display.
  ReserveOpenFiles();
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
  const std::unique_ptr<QSocketNotifier> end_requests = HandEndSignalsToEventLoop(dialogs);
  RunInstaller(dialogs,
               [](UpdateState& state, DialogServices& boxes, FileSystem& file_system,
                  UpdateRun run) -> std::unique_ptr<StartupWindows> {
                 return std::make_unique<QtStartupWindows>(state, boxes, file_system,
                                                           std::move(run));
               });
}
