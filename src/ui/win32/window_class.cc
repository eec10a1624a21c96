#include "ui/win32/window_class.h"

#include <map>
#include <string>

#include "ui/win32/logo.h"

namespace actualiza {

const wchar_t* RegisterTopLevelClass(const wchar_t* name, WNDPROC procedure, HBRUSH background,
                                     bool with_icon) {
  static std::map<std::wstring, bool> registered;
  if (!registered[name]) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.hIcon = with_icon ? LogoIcon() : nullptr;
    window_class.hIconSm = with_icon ? LogoIcon() : nullptr;
    window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.hbrBackground = background;
    window_class.lpszClassName = name;
    ::RegisterClassExW(&window_class);
    registered[name] = true;
  }
  return name;
}

RECT CentredWindowRect(int width, int height, DWORD style, DWORD ex_style) {
  RECT outer{0, 0, width, height};
  ::AdjustWindowRectEx(&outer, style, FALSE, ex_style);
  RECT work{};
  if (!::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
    work = RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
  }
  int outer_width = outer.right - outer.left;
  int outer_height = outer.bottom - outer.top;
  int left = work.left + (work.right - work.left - outer_width) / 2;
  int top = work.top + (work.bottom - work.top - outer_height) / 2;
  return RECT{left, top, left + outer_width, top + outer_height};
}

}  // namespace actualiza
