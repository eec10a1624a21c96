#ifndef ACTUALIZA_UI_WIN32_FRM_MESSAGE_WINDOW_H_
#define ACTUALIZA_UI_WIN32_FRM_MESSAGE_WINDOW_H_

#include <windows.h>

#include "ui/frm_message.h"
#include "ui/win32/win32_controls.h"

namespace actualiza {

// The previous-version question: a small fixed-size dialog without an icon, opened in the middle
// of the screen, built from FrmMessageLayout(). "Si" has the focus first; Enter presses the
// focused button and Esc does nothing; closing it answers "No".
class Win32FrmMessageWindow final : public Win32Controls {
 public:
  explicit Win32FrmMessageWindow(DialogServices& dialogs);
  ~Win32FrmMessageWindow() override;

  FrmMessage& behaviour() { return behaviour_; }
  HWND window() const { return window_; }

  void SetTitle(const std::string& text) override;
  Status ShowModal() override;
  void Hide() override;
  void Close() override;

  // Answers a message of the window; its class's procedure calls it.
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  FrmMessage behaviour_;
  HWND window_ = nullptr;
  bool closed_ = false;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_FRM_MESSAGE_WINDOW_H_
