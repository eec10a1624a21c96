#ifndef ACTUALIZA_TESTS_DOUBLES_HEADLESS_H_
#define ACTUALIZA_TESTS_DOUBLES_HEADLESS_H_

// The program's surroundings without a screen and without a user, for programs that run the
// real start-up and update run unattended: the timing tools and the fuzz targets.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "core/dialog_services.h"
#include "core/progress_view.h"
#include "platform/error.h"
#include "platform/removable_drive.h"
#include "platform/settings.h"
#include "startup/startup_windows.h"

namespace actualiza {

// Answers every box at once: OK, Cancel to Retry and Cancel (so that a failing step is never
// retried for ever) and `yes_no` to a question. Every box is counted and handed to `on_box` when
// one is given. Ending the program throws ProgramEnded.
class UnattendedDialogs final : public DialogServices {
 public:
  explicit UnattendedDialogs(Answer yes_no,
                             std::function<void(const std::string& text)> on_box = nullptr)
      : yes_no_(yes_no), on_box_(std::move(on_box)) {}

  Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                        const std::optional<std::string>& title) override;
  void PumpEvents() override {}
  std::string BrowseForFolder(const std::string&) override { return std::string(); }
  [[noreturn]] void EndProgram(ExitStatus status) override { throw ProgramEnded{status}; }

  int boxes() const { return boxes_; }

 private:
  Answer yes_no_;
  std::function<void(const std::string&)> on_box_;
  int boxes_ = 0;
};

// No application settings: every value reads as empty.
class NoSettings final : public SettingsStore {
 public:
  Result<std::string> ReadSetting(const std::string&, const std::string&,
                                  const std::string&) override {
    return std::string();
  }
};

// A removable drive on which no medium ever holds a file.
class NoRemovableDrive final : public RemovableDrive {
 public:
  Result<std::optional<std::string>> Find(const std::string&) override {
    return std::optional<std::string>();
  }
};

// The windows of start-up, drawing nothing: the question about the previous version is answered
// no, and the location window runs `location` in its place and ends the program with the status
// that returns (success when none is given).
class HeadlessWindows final : public StartupWindows {
 public:
  explicit HeadlessWindows(std::function<ExitStatus()> location = nullptr)
      : location_(std::move(location)) {}

  Status SetTitleLabels(const std::string&) override { return OkStatus(); }
  Status SetCaption(const std::string&) override { return OkStatus(); }
  Status ShowBackdrop() override { return OkStatus(); }
  Status PaintBackdrop() override { return OkStatus(); }
  int Doit(const std::string&) override { return 0; }
  Result<ExitStatus> ShowLocationWindow() override;

  // Whether start-up reached the location window.
  bool location_shown() const { return location_shown_; }

 private:
  std::function<ExitStatus()> location_;
  bool location_shown_ = false;
};

// The progress view without a window. It keeps the list of files, which grows by appends and is
// never rewritten whole, and the result sentence; the full-update box is as `set_full` says.
class HeadlessProgressView final : public ProgressView {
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

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_DOUBLES_HEADLESS_H_
