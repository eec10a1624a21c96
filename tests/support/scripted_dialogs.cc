#include "support/scripted_dialogs.h"

namespace actualiza {

Answer ScriptedDialogs::ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                                       const std::optional<std::string>& title) {
  boxes_.push_back(Box{text, icon, buttons, title});
  if (!answers_.empty()) {
    actualiza::Answer a = answers_.front();
    answers_.pop_front();
    return a;
  }
  if (default_answer_) return default_answer_(boxes_.back());
  switch (buttons) {
    case Buttons::kOk: return actualiza::Answer::kOk;
    case Buttons::kRetryCancel: return actualiza::Answer::kRetry;
    case Buttons::kYesNo: return actualiza::Answer::kYes;
  }
  return actualiza::Answer::kOk;
}

void ScriptedDialogs::PumpEvents() {
  ++pumps_;
  auto it = pump_actions_.find(pumps_);
  if (it != pump_actions_.end()) {
    auto action = std::move(it->second);
    pump_actions_.erase(it);
    action();
  }
}

std::string ScriptedDialogs::BrowseForFolder(const std::string& title) {
  browse_titles_.push_back(title);
  if (folders_.empty()) return std::string();
  std::string path = folders_.front();
  folders_.pop_front();
  return path;
}

void ScriptedDialogs::EndProgram(ExitStatus status) {
  ended_ = status;
  throw ProgramEnded{status};
}

}  // namespace actualiza
