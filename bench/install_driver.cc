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
#include "core/progress_view.h"
#include "core/update_state.h"
#include "platform/file_system.h"
#include "platform/removable_drive.h"
#include "platform/settings.h"
#include "startup/startup.h"
#include "update/procesa.h"

namespace actualiza {
namespace {

// Keeps the run's texts in memory; the list grows by appends, never by rewriting it whole.
class SilentProgressView final : public ProgressView {
 public:
  void SetDescripcion(const std::string&) override {}
  void SetProgresoMax(int) override {}
  void SetProgresoValue(int) override {}
  std::string FilesText() override { return files_; }
  void SetFilesText(const std::string& text) override { files_ = text; }
  void AppendFilesText(const std::string& text) override { files_ += text; }
  void SetFilesCaret(size_t) override {}
  void MoveFilesCaretToEnd() override {}
  void SetLabel2(const std::string& text) override { label2_ = text; }
  CheckState Check1State() override {
    return full_ ? CheckState::kChecked : CheckState::kUnchecked;
  }
  void Hide() override {}

  void set_full(bool full) { full_ = full; }
  const std::string& label2() const { return label2_; }

 private:
  std::string files_;
  std::string label2_;
  bool full_ = false;
};

// Answers every box at once: OK, Cancel (so that a failing step is never retried forever) or No.
// Each box is told on the error stream and counted.
class UnattendedDialogs final : public DialogServices {
 public:
  Answer ShowMessageBox(const std::string& text, Icon, Buttons buttons,
                        const std::optional<std::string>&) override {
    ++boxes_;
    std::cerr << "install_driver: box: " << text << "\n";
    switch (buttons) {
      case Buttons::kOk:
        return Answer::kOk;
      case Buttons::kRetryCancel:
        return Answer::kCancel;
      case Buttons::kYesNo:
        return Answer::kNo;
    }
    return Answer::kOk;
  }
  void PumpEvents() override {}
  std::string BrowseForFolder(const std::string&) override { return std::string(); }
  [[noreturn]] void EndProgram(ExitStatus status) override { throw ProgramEnded{status}; }
  int boxes() const { return boxes_; }

 private:
  int boxes_ = 0;
};

// No application settings: the directory comes from the driver's command line.
class NoSettings final : public SettingsStore {
 public:
  Result<std::string> ReadSetting(const std::string&, const std::string&,
                                  const std::string&) override {
    return std::string();
  }
};

// The windows of start-up without a screen: the location window accepts TARGET_DIR at once and
// runs the update there.
class HeadlessWindows final : public StartupWindows {
 public:
  HeadlessWindows(UpdateState& state, RunServices& services, std::string target)
      : state_(state), services_(services), target_(std::move(target)) {}
  Status SetTitleLabels(const std::string&) override { return OkStatus(); }
  Status SetCaption(const std::string&) override { return OkStatus(); }
  Status ShowBackdrop() override { return OkStatus(); }
  Status PaintBackdrop() override { return OkStatus(); }
  int Doit(const std::string&) override { return 0; }
  Result<ExitStatus> ShowLocationWindow() override {
    state_.TargetDir = target_;
    const auto start = std::chrono::steady_clock::now();
    result_ = Procesa(state_, services_);
    run_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result_ == RunResult::kFinished ? ExitStatus::kSuccess : ExitStatus::kFailedFiles;
  }
  double run_seconds() const { return run_seconds_; }

 private:
  UpdateState& state_;
  RunServices& services_;
  std::string target_;
  RunResult result_ = RunResult::kAbandoned;
  double run_seconds_ = 0;
};

int Main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::string(argv[3]) != "--full")) {
    std::cerr << "uso: install_driver PAQUETE DIRECTORIO [--full]\n";
    return 64;
  }
  UpdateState state;
  FileSystem& file_system = SystemFileSystem();
  NoSettings settings;
  // No removable drive: a missing continuation volume is a failed run, not a wait.
  MountedMedia drive(file_system, {});
  UnattendedDialogs dialogs;
  SilentProgressView view;
  view.set_full(argc == 4);
  RunServices run_services{file_system, dialogs, view, drive};
  // For measurements: how many new copies the run puts in place together.
  if (const char* files = std::getenv("INSTALL_DRIVER_GROUP_FILES")) {
    run_services.group_limits.files = static_cast<size_t>(std::max(1, std::atoi(files)));
  }
  HeadlessWindows windows(state, run_services, argv[2]);
  StartupServices services{file_system, settings, dialogs, windows};

  ExitStatus status = ExitStatus::kFailure;
  try {
    RunStartup(argv[1], state, services);
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  std::fprintf(stdout, "run %.3f s, files %d\n", windows.run_seconds(), state.FileCount);
  if (status != ExitStatus::kSuccess) {
    std::cerr << "install_driver: " << view.label2() << "\n";
    return static_cast<int>(status) == 0 ? 1 : static_cast<int>(status);
  }
  return dialogs.boxes() == 0 ? 0 : 1;
}

}  // namespace
}  // namespace actualiza

int main(int argc, char** argv) { return actualiza::Main(argc, argv); }
