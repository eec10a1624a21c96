#ifndef ACTUALIZA_UI_WIN32_WINDOW_CLASS_H_
#define ACTUALIZA_UI_WIN32_WINDOW_CLASS_H_

#include <windows.h>

namespace actualiza {

// Registers, once per name, a class of top-level windows whose procedure is `procedure`, with
// the logo as its icon unless `with_icon` is false. `background` may be null for windows that
// paint all of their client area.
const wchar_t* RegisterTopLevelClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                                     bool with_icon = true);

// The window's outer rectangle for a client area of `width` x `height` pixels, centred in the
// work area of the primary screen.
RECT CentredWindowRect(int width, int height, DWORD style, DWORD ex_style);

// The object that a top-level window of the program belongs to: the creation parameter, kept in
// the window's user data from WM_NCCREATE on. Null before.
template <typename Window>
Window* WindowObject(HWND window, UINT message, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WINDOW_CLASS_H_
