#ifndef ACTUALIZA_TESTS_SUPPORT_SCRIPTED_DIALOGS_H_
#define ACTUALIZA_TESTS_SUPPORT_SCRIPTED_DIALOGS_H_

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/dialog_services.h"

namespace actualiza {

// Dialog services for tests: preset answers in order, every box recorded, a hook at chosen event
// pumps, and EndProgram observable as a thrown ProgramEnded.
class ScriptedDialogs final : public DialogServices {
 public:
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
};

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_SCRIPTED_DIALOGS_H_
