#include "ui/win32/presentacion_window.h"

#include <algorithm>

#include "ui/twips.h"
#include "ui/win32/message_loop.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_fonts.h"
#include "ui/win32/win32_geometry.h"
#include "ui/win32/window_class.h"
#include "ui/win32/window_guard.h"

namespace actualiza {

namespace {

constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

COLORREF ToColorRef(Rgb color) {
  return RGB(static_cast<BYTE>(color.red), static_cast<BYTE>(color.green),
             static_cast<BYTE>(color.blue));
}

}  // namespace

Win32PresentacionWindow::Win32PresentacionWindow(DialogServices& dialogs)
    : behaviour_(dialogs, *this) {
  const WindowSpec& layout = PresentacionLayout();
  const wchar_t* window_class = RegisterTopLevelClass(
      L"ActualizaPresentacion", ObjectProcedure<Win32PresentacionWindow>, nullptr);
  const int dpi = ScreenDpi();
  RECT outer = CentredWindowRect(TwipsToPixels(layout.client_width, dpi),
                                 TwipsToPixels(layout.client_height, dpi), kStyle, 0);
  window_ =
      ::CreateWindowExW(0, window_class, ToWideText(layout.design_title).c_str(), kStyle,
                        outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                        nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
  BuildControls(window_, layout, [](const std::string&) {});
  built_ = true;
  standard_font_ = CreateLayoutFont(FontSpec{}, FontSpec{}.points, dpi);

  // The persistent bitmap covers the largest client area the window can have; what was never
  // drawn on shows the background colour.
  drawing_dc_ = ::CreateCompatibleDC(nullptr);
  EnsureDrawingSize(
      std::max<int>(::GetSystemMetrics(SM_CXVIRTUALSCREEN), outer.right - outer.left),
      std::max<int>(::GetSystemMetrics(SM_CYVIRTUALSCREEN), outer.bottom - outer.top));
}

Win32PresentacionWindow::~Win32PresentacionWindow() {
  if (window_ != nullptr) ::DestroyWindow(window_);
  if (drawing_dc_ != nullptr) {
    if (drawing_old_ != nullptr) ::SelectObject(drawing_dc_, drawing_old_);
    ::DeleteDC(drawing_dc_);
  }
  if (drawing_ != nullptr) ::DeleteObject(drawing_);
  if (standard_font_ != nullptr) ::DeleteObject(standard_font_);
}

void Win32PresentacionWindow::EnsureDrawingSize(int width, int height) {
  if (width <= drawing_size_.cx && height <= drawing_size_.cy) return;
  width = std::max<int>(width, drawing_size_.cx);
  height = std::max<int>(height, drawing_size_.cy);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP larger = ::CreateDIBSection(drawing_dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC larger_dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(larger_dc, larger);
  RECT all{0, 0, width, height};
  HBRUSH background = ::CreateSolidBrush(ToColorRef(kBackdropColor));
  ::FillRect(larger_dc, &all, background);
  ::DeleteObject(background);
  if (drawing_ != nullptr) {
    ::BitBlt(larger_dc, 0, 0, drawing_size_.cx, drawing_size_.cy, drawing_dc_, 0, 0, SRCCOPY);
  }
  ::SelectObject(larger_dc, old);
  ::DeleteDC(larger_dc);
  HGDIOBJ previous = ::SelectObject(drawing_dc_, larger);
  if (drawing_old_ == nullptr) drawing_old_ = previous;
  if (drawing_ != nullptr) ::DeleteObject(drawing_);
  drawing_ = larger;
  drawing_size_ = SIZE{width, height};
}

void Win32PresentacionWindow::ShowMaximized() {
  ::ShowWindow(window_, SW_SHOWMAXIMIZED);
  ::UpdateWindow(window_);
  PumpPendingMessages();
}

void Win32PresentacionWindow::PaintBackdrop() {
  RECT client;
  ::GetClientRect(window_, &client);
  EnsureDrawingSize(client.right, client.bottom);
  behaviour_.Paint(*this, client.right, client.bottom);
  ::InvalidateRect(window_, nullptr, FALSE);
}

COLORREF Win32PresentacionWindow::DrawingPixel(int x, int y) const {
  ::GdiFlush();
  return ::GetPixel(drawing_dc_, x, y);
}

void Win32PresentacionWindow::SetTitle(const std::string& text) {
  ::SetWindowTextW(window_, ToWideText(text).c_str());
}

Status Win32PresentacionWindow::ShowModal() {
  ShowMaximized();
  return OkStatus();
}

void Win32PresentacionWindow::Hide() { ::ShowWindow(window_, SW_HIDE); }

void Win32PresentacionWindow::Close() { ::ShowWindow(window_, SW_HIDE); }

void Win32PresentacionWindow::FillBox(int left, int top, int right, int bottom, Rgb color) {
  RECT box{left, top, right, bottom};
  HBRUSH brush = ::CreateSolidBrush(ToColorRef(color));
  ::FillRect(drawing_dc_, &box, brush);
  ::DeleteObject(brush);
}

void Win32PresentacionWindow::DrawText(int x, int y, Rgb color, const std::string& text) {
  std::wstring wide = ToWideText(text);
  HGDIOBJ old = ::SelectObject(drawing_dc_, standard_font_);
  ::SetBkMode(drawing_dc_, TRANSPARENT);
  ::SetTextColor(drawing_dc_, ToColorRef(color));
  ::SetTextAlign(drawing_dc_, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  ::TextOutW(drawing_dc_, x, y, wide.c_str(), static_cast<int>(wide.size()));
  ::SelectObject(drawing_dc_, old);
}

LRESULT Win32PresentacionWindow::Handle(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      // WM_PAINT covers the whole client area from the persistent bitmap.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window_, &paint);
      RECT client;
      ::GetClientRect(window_, &client);
      ::BitBlt(dc, 0, 0, std::min<LONG>(client.right, drawing_size_.cx),
               std::min<LONG>(client.bottom, drawing_size_.cy), drawing_dc_, 0, 0, SRCCOPY);
      PaintWindowless(window_, dc);
      ::EndPaint(window_, &paint);
      return 0;
    }
    case WM_SIZE: {
      if (built_) {
        RECT outer;
        ::GetWindowRect(window_, &outer);
        behaviour_.Resize(PixelsToTwips(outer.right - outer.left, dpi()));
      }
      return 0;
    }
    case WM_DPICHANGED: {
      // The controls and the window as every window of the program; the backdrop's text is drawn
      // again in its font at the new scale.
      LRESULT result = 0;
      HandleMessage(window_, message, wparam, lparam, &result);
      if (standard_font_ != nullptr) ::DeleteObject(standard_font_);
      standard_font_ = CreateLayoutFont(FontSpec{}, FontSpec{}.points, dpi());
      PaintBackdrop();
      return result;
    }
    case WM_CLOSE:
      // Closing the backdrop ends the program; the window itself stays until then. The system's
      // close command ("taskkill" without /F) arrives here too: a run under way leaves no
      // temporary.
      behaviour_.Unload();
      return 0;
    case WM_ENDSESSION:
      // The session ends: once this returns the system may end the process at any time, so the
      // run's temporaries go now, as for a close. The question before it (WM_QUERYENDSESSION)
      // lets the session end.
      if (wparam != FALSE) behaviour_.Unload();
      return 0;
    default:
      break;
  }
  LRESULT result = 0;
  if (HandleMessage(window_, message, wparam, lparam, &result)) return result;
  return ::DefWindowProcW(window_, message, wparam, lparam);
}

}  // namespace actualiza
