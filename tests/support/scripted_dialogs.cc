#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace actualiza {
namespace {

// The text in quotes, its line breaks written as \r and \n so that it stays on one line.
std::string Quoted(const std::optional<std::string>& text) {
  if (!text) return "(none)";
  std::string out = "\"";
  for (char c : *text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* ButtonsName(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOk: return "OK";
    case Buttons::kRetryCancel: return "Retry/Cancel";
    case Buttons::kYesNo: return "Yes/No";
  }
  return "?";
}

}  // namespace

Answer ScriptedDialogs::ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                                       const std::optional<std::string>& title) {
  boxes_.push_back(Box{text, icon, buttons, title});
  if (boxes_.size() > box_limit_) {
    const std::string message = "more than " + std::to_string(box_limit_) +
                                " message boxes: does a step fail every time? The last box (" +
                                ButtonsName(buttons) + "): text " + Quoted(text) + ", title " +
                                Quoted(title);
    // Reported once; the boxes that code catching the exception may still show only stop it.
    if (boxes_.size() == box_limit_ + 1) ADD_FAILURE() << message;
    throw TooManyBoxes(message);
  }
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
