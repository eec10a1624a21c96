// Runs the update run of a package without a screen, for timing: the real start-up reading of
// the package and the real update run, with a progress view that keeps only what the run writes
// and message boxes that are answered without a user. Any box shown makes the exit status
// non-zero, since a timed run must install everything it was given.
//
//   install_driver PACKAGE TARGET_DIR [--full]
//
// PACKAGE is volume 0 of a package made by the packaging tool; TARGET_DIR is the directory the
// run installs into. --full installs every file whatever the ledger says.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/dialog_services.h"
#include "core/update_state.h"
#include "doubles/headless.h"
#include "platform/file_system.h"
#include "platform/removable_drive.h"
#include "startup/startup.h"
#include "update/procesa.h"

namespace actualiza {
namespace {

int Main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--full")) {
    std::cerr << "uso: install_driver PAQUETE DIRECTORIO [--full]\n";
    return 64;
  }
  // As the installer does, before any thread.
  ReserveOpenFiles();
  UpdateState state;
  FileSystem& file_system = SystemFileSystem();
  NoSettings settings;
  // No removable drive: a missing continuation volume is a failed run, not a wait.
  MountedMedia drive(file_system, {});
  // Each box is told on the error stream; a question is answered no.
  UnattendedDialogs dialogs(Answer::kNo, [](const std::string& text) {
    std::cerr << "install_driver: box: " << text << "\n";
  });
  HeadlessProgressView view;
  view.set_full(argc == 4);
  RunServices run_services{file_system, dialogs, view, drive};
  // For measurements: how many new copies the run puts in place together.
  if (const char* files = std::getenv("INSTALL_DRIVER_GROUP_FILES")) {
    run_services.group_limits.files = static_cast<size_t>(std::max(1, std::atoi(files)));
  }
  // The location window accepts TARGET_DIR at once and runs the update there, timed.
  double run_seconds = 0;
  HeadlessWindows windows([&] {
    state.TargetDir = argv[2];
    const auto start = std::chrono::steady_clock::now();
    const RunResult result = Procesa(state, run_services);
    run_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result == RunResult::kFinished ? ExitStatus::kSuccess : ExitStatus::kFailedFiles;
  });
  StartupServices services{file_system, settings, dialogs, windows};

  ExitStatus status = ExitStatus::kFailure;
  try {
    RunStartup(argv[1], state, services);
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  std::fprintf(stdout, "run %.3f s, files %d\n", run_seconds, state.FileCount);
  if (status != ExitStatus::kSuccess) {
    std::cerr << "install_driver: " << view.label2() << "\n";
    return static_cast<int>(status) == 0 ? 1 : static_cast<int>(status);
  }
  return dialogs.boxes() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace actualiza

int main(int argc, char** argv) { return actualiza::Main(argc, argv); }
