#include "doubles/headless.h"

namespace actualiza {

Answer UnattendedDialogs::ShowMessageBox(const std::string& text, Icon, Buttons buttons,
                                         const std::optional<std::string>&) {
  ++boxes_;
  if (on_box_) on_box_(text);
  // A question gets the answer it was given; any other box is closed as Esc closes it, so that a
  // failing step is never retried forever.
  return buttons == Buttons::kYesNo ? yes_no_ : EscapeAnswer(buttons);
}

Result<ExitStatus> HeadlessWindows::ShowLocationWindow() {
  location_shown_ = true;
  return location_ ? location_() : ExitStatus::kSuccess;
}

}  // namespace actualiza
