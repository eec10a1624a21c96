#include "ui/win32/ubicacion_window.h"

#include "ui/control_names.h"
#include "ui/twips.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_geometry.h"
#include "ui/win32/window_class.h"
#include "ui/win32/window_guard.h"

namespace actualiza {

namespace {

// A caption with the close button only: no sizing border, no minimize or maximize button.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;

std::string LocaleText(const SYSTEMTIME& time, bool date) {
  wchar_t text[128] = {};
  int length = date ? ::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &time, nullptr, text,
                                       static_cast<int>(std::size(text)))
                    : ::GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, text,
                                       static_cast<int>(std::size(text)));
  return length > 0 ? FromWideText(text) : std::string();
}

}  // namespace

std::string FormatStampForLocale(DateTime stamp) {
  CivilTime civil = ToCivil(stamp);
  SYSTEMTIME time{};
  time.wYear = static_cast<WORD>(civil.year);
  time.wMonth = static_cast<WORD>(civil.month);
  time.wDay = static_cast<WORD>(civil.day);
  time.wHour = static_cast<WORD>(civil.hour);
  time.wMinute = static_cast<WORD>(civil.minute);
  time.wSecond = static_cast<WORD>(civil.second);
  std::string text = LocaleText(time, true);
  if (civil.hour != 0 || civil.minute != 0 || civil.second != 0) {
    // Appended piece by piece: GCC 12 at -O3 takes the copy inside a concatenated temporary
    // for an overlapping one (-Wrestrict), a false alarm that warnings as errors would stop on.
    text += ' ';
    text += LocaleText(time, false);
  }
  return text;
}

Win32UbicacionWindow::Win32UbicacionWindow(UpdateState& state, DialogServices& dialogs,
                                           FileSystem& file_system, UpdateRun run, HWND owner)
    : behaviour_(state, dialogs, file_system, *this, std::move(run), FormatStampForLocale) {
  const WindowSpec& layout = UbicacionLayout();
  const wchar_t* window_class =
      RegisterTopLevelClass(L"ActualizaUbicacion", ObjectProcedure<Win32UbicacionWindow>,
                            reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
  const int dpi = ScreenDpi();
  RECT outer = CentredWindowRect(TwipsToPixels(layout.client_width, dpi),
                                 TwipsToPixels(layout.client_height, dpi), kStyle, kExStyle);
  window_ =
      ::CreateWindowExW(kExStyle, window_class, ToWideText(layout.design_title).c_str(), kStyle,
                        outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                        owner, nullptr, ::GetModuleHandleW(nullptr), this);
  // The window stays where it opened.
  if (HMENU menu = ::GetSystemMenu(window_, FALSE)) {
    ::DeleteMenu(menu, SC_MOVE, MF_BYCOMMAND);
    ::DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
  }
  BuildControls(window_, layout, [this](const std::string& name) { Clicked(name); });
  ShowAtFrameRate(FrameRateControls(), kFrameInterval);
}

Win32UbicacionWindow::~Win32UbicacionWindow() {
  if (window_ != nullptr) ::DestroyWindow(window_);
}

void Win32UbicacionWindow::Clicked(const std::string& name) {
  GuardHandler([&] {
    behaviour_.Click(name);
    // The run's last state shows as soon as it has returned.
    if (name == control::kAceptar) ShowPending();
  });
}

void Win32UbicacionWindow::SetTitle(const std::string& text) {
  ::SetWindowTextW(window_, ToWideText(text).c_str());
}

Status Win32UbicacionWindow::ShowModal() {
  closed_ = false;
  RunModal(window_, Control(InitialFocus(UbicacionLayout())), [this] { return closed_; });
  return OkStatus();
}

void Win32UbicacionWindow::Hide() {
  ShowPending();
  ::ShowWindow(window_, SW_HIDE);
}

void Win32UbicacionWindow::Close() {
  closed_ = true;
  ::ShowWindow(window_, SW_HIDE);
  // Wakes the modal loop, which may be waiting for a message.
  ::PostMessageW(window_, WM_NULL, 0, 0);
}

LRESULT Win32UbicacionWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The close button and the system's close command go through the unload handling, which
      // may keep the window open.
      if (behaviour_.QueryUnload()) Close();
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_MOVE || (wparam & 0xFFF0) == SC_SIZE) return 0;
      break;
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
