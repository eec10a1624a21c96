#ifndef ACTUALIZA_TESTS_SUPPORT_SCRIPTED_DIALOGS_H_
#define ACTUALIZA_TESTS_SUPPORT_SCRIPTED_DIALOGS_H_

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/dialog_services.h"

namespace actualiza {

// Thrown by ScriptedDialogs once a test has shown more boxes than it allows; the test has failed
// by then, and the exception only stops the code under test.
class TooManyBoxes : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Dialog services for tests: preset answers in order, every box recorded, a hook at chosen event
// pumps, and EndProgram observable as a thrown ProgramEnded.
//
// A step that fails every time keeps showing its Retry box, which the default answer retries:
// past a limit of boxes the test fails, naming the last box, and TooManyBoxes ends the loop.
class ScriptedDialogs final : public DialogServices {
 public:
  // More than any test shows when the code under test is sound.
  static constexpr size_t kDefaultBoxLimit = 100;

  struct Box {
    std::string text;
    Icon icon;
    Buttons buttons;
    std::optional<std::string> title;
  };

  // Queues answers, used in order by the boxes that follow. A box with no queued answer gets the
  // first button of its set (OK, Retry or Yes), unless a default answer is set.
  void Answer(actualiza::Answer answer) { answers_.push_back(answer); }
  void Answers(std::initializer_list<actualiza::Answer> answers) {
    answers_.insert(answers_.end(), answers);
  }
  void SetDefaultAnswer(std::function<actualiza::Answer(const Box&)> choose) {
    default_answer_ = std::move(choose);
  }
  // The number of boxes after which the next one fails the test.
  void SetBoxLimit(size_t limit) { box_limit_ = limit; }
  // Runs `action` at the nth call of PumpEvents (1-based).
  void AtPump(int nth, std::function<void()> action) { pump_actions_[nth] = std::move(action); }
  // Answers for BrowseForFolder, in order; empty text once they run out.
  void Browse(std::string path) { folders_.push_back(std::move(path)); }

  const std::vector<Box>& boxes() const { return boxes_; }
  int pumps() const { return pumps_; }
  const std::vector<std::string>& browse_titles() const { return browse_titles_; }
  std::optional<ExitStatus> ended() const { return ended_; }

  actualiza::Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                                   const std::optional<std::string>& title) override;
  void PumpEvents() override;
  std::string BrowseForFolder(const std::string& title) override;
  [[noreturn]] void EndProgram(ExitStatus status) override;

 private:
  std::deque<actualiza::Answer> answers_;
  std::function<actualiza::Answer(const Box&)> default_answer_;
  std::map<int, std::function<void()>> pump_actions_;
  std::deque<std::string> folders_;
  std::vector<Box> boxes_;
  std::vector<std::string> browse_titles_;
  int pumps_ = 0;
  std::optional<ExitStatus> ended_;
  size_t box_limit_ = kDefaultBoxLimit;
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_SCRIPTED_DIALOGS_H_
