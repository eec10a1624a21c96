#include "ui/win32/frm_message_window.h"

#include "ui/twips.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_geometry.h"
#include "ui/win32/window_class.h"
#include "ui/win32/window_guard.h"

namespace actualiza {

namespace {
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// The modal frame leaves the title bar without an icon.
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
}  // namespace

Win32FrmMessageWindow::Win32FrmMessageWindow(DialogServices& dialogs) : behaviour_(dialogs, *this) {
  const WindowSpec& layout = FrmMessageLayout();
  const wchar_t* window_class =
      RegisterTopLevelClass(L"ActualizaFrmMessage", ObjectProcedure<Win32FrmMessageWindow>,
                            reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1), false);
  const int dpi = ScreenDpi();
  RECT outer = CentredWindowRect(TwipsToPixels(layout.client_width, dpi),
                                 TwipsToPixels(layout.client_height, dpi), kStyle, kExStyle);
  window_ =
      ::CreateWindowExW(kExStyle, window_class, ToWideText(layout.design_title).c_str(), kStyle,
                        outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                        nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  if (HMENU menu = ::GetSystemMenu(window_, FALSE)) ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  BuildControls(window_, layout,
                [this](const std::string& name) { GuardHandler([&] { behaviour_.Click(name); }); });
}

Win32FrmMessageWindow::~Win32FrmMessageWindow() {
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void Win32FrmMessageWindow::SetTitle(const std::string& text) {
  ::SetWindowTextW(window_, ToWideText(text).c_str());
}

Status Win32FrmMessageWindow::ShowModal() {
  closed_ = false;
  RunModal(window_, Control(InitialFocus(FrmMessageLayout())), [this] { return closed_; });
  return OkStatus();
}

void Win32FrmMessageWindow::Hide() { ::ShowWindow(window_, SW_HIDE); }

void Win32FrmMessageWindow::Close() {
  closed_ = true;
  ::ShowWindow(window_, SW_HIDE);
  ::PostMessageW(window_, WM_NULL, 0, 0);
}

LRESULT Win32FrmMessageWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The answer stays 0, which counts as "No".
      Close();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window_, &paint);
      PaintWindowless(window_, dc);
      ::EndPaint(window_, &paint);
      return 0;
    }
    default:
      break;
  }
  LRESULT result = 0;
  if (HandleMessage(window_, message, wparam, lparam, &result)) return result;
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace actualiza
