#ifndef ACTUALIZA_UI_FRM_MESSAGE_H_
#define ACTUALIZA_UI_FRM_MESSAGE_H_

#include <string>
#include <string_view>

#include "core/dialog_services.h"
#include "ui/control_surface.h"

namespace actualiza {

// The behaviour of the previous-version question: a modal dialog with "Si" and "No". Front ends
// draw the controls of FrmMessageLayout(); "Si" has the focus first, neither button is the default
// or the cancel button, and the Esc key does nothing.
class FrmMessage {
 public:
  FrmMessage(DialogServices& dialogs, ControlSurface& surface)
      : dialogs_(dialogs), surface_(surface) {}

  // Asks about `p_sSystema` and waits for the answer: 1 for "Si", 0 for "No", for a close of the
  // dialog and for a failure (whose description is shown first).
  int Doit(const std::string& p_sSystema);

  // Puts the publisher's logo (PNG file bytes) in Image2, in place of the built-in one, as the
  // location window shows it; an empty one, or one that does not decode, keeps the built-in logo.
  void ShowLogo(const std::string& encoded);

  // A click of Command1(index): index 0 is "Si", 1 is "No". Closes the dialog.
  void Command1Click(int index);

  // A click of the push button called `button` (Command1(0) or Command1(1)), as front ends report
  // it; other names do nothing.
  void Click(std::string_view button);

  int Answer() const { return answer_; }

 private:
  DialogServices& dialogs_;
  ControlSurface& surface_;
  int answer_ = 0;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_FRM_MESSAGE_H_
