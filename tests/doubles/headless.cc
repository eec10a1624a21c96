#include "doubles/headless.h"

namespace actualiza {

Answer UnattendedDialogs::ShowMessageBox(const std::string& text, Icon, Buttons buttons,
                                         const std::optional<std::string>&) {
  ++boxes_;
  if (on_box_) on_box_(text);
  switch (buttons) {
    case Buttons::kOk:
      return Answer::kOk;
    case Buttons::kRetryCancel:
      return Answer::kCancel;
    case Buttons::kYesNo:
      return yes_no_;
  }
  return Answer::kOk;
}

Result<ExitStatus> HeadlessWindows::ShowLocationWindow() {
  location_shown_ = true;
  return location_ ? location_() : ExitStatus::kSuccess;
}

}  // namespace actualiza
