#ifndef ACTUALIZA_UI_WIN32_WINDOW_CLASS_H_
#define ACTUALIZA_UI_WIN32_WINDOW_CLASS_H_

#include <windows.h>

#include "ui/win32/window_guard.h"

namespace actualiza {

// Registers, once per name, a class of top-level windows whose procedure is `procedure`, with
// the logo as its icon unless `with_icon` is false. `background` may be null for windows that
// paint all of their client area.
const wchar_t* RegisterTopLevelClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                                     bool with_icon = true);

// The window's outer rectangle for a client area of `width` x `height` pixels, centred in the
// work area of the primary screen.
RECT CentredWindowRect(int width, int height, DWORD style, DWORD ex_style);

// The window procedure of a class of top-level windows each handled by one object: the object is
// the creation parameter, kept in the window's user data from WM_NCCREATE on, and its
// Handle(message, wparam, lparam) answers the window's messages. Before that, and for a window
// that its object no longer owns, the system's default handling answers. No exception leaves the
// procedure: a handler that ended the program in a test leaves the message answered with 0.
template <typename Window>
LRESULT CALLBACK ObjectProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr || self->window() != window) {
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  LRESULT result = 0;
  GuardHandler([&] { result = self->Handle(message, wparam, lparam); });
  return result;
}

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WINDOW_CLASS_H_
