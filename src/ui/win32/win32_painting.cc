#include <string>

#include "ui/twips.h"
#include "ui/win32/indented_text.h"
#include "ui/win32/logo.h"
#include "ui/win32/text.h"
#include "ui/win32/win32_controls.h"

// Win32Controls: painting the controls that have no window of their own, and framed groups.
namespace actualiza {

namespace {

COLORREF RoleColor(ColorRole role) {
  switch (role) {
    case ColorRole::kWhite:
      return RGB(255, 255, 255);
    case ColorRole::kButtonText:
      return ::GetSysColor(COLOR_BTNTEXT);
    case ColorRole::kHighlight:
      return ::GetSysColor(COLOR_HIGHLIGHT);
    case ColorRole::kAppWorkspace:
      return ::GetSysColor(COLOR_APPWORKSPACE);
    case ColorRole::kWindowBackground:
      return ::GetSysColor(COLOR_WINDOW);
    case ColorRole::kStandard:
      break;
  }
  return ::GetSysColor(COLOR_BTNTEXT);
}

}  // namespace

void Win32Controls::PaintFrame(const Entry& frame, HDC dc) {
  RECT client;
  ::GetClientRect(frame.window, &client);
  HGDIOBJ old_font = ::SelectObject(dc, frame.font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  RECT edge = client;
  edge.top += metrics.tmHeight / 2;
  ::DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
  std::wstring caption = ToWideText(frame.text);
  if (!caption.empty()) {
    caption = L" " + caption + L" ";
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    ::TextOutW(dc, TwipsToPixels(90, dpi_), 0, caption.c_str(), static_cast<int>(caption.size()));
  }
  ::SelectObject(dc, old_font);
}

void Win32Controls::PaintWindowless(HWND window, HDC dc) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    const Entry& entry = *it;
    if (entry.window != nullptr || entry.container != window || !entry.visible) continue;
    RECT bounds = entry.bounds;
    switch (entry.spec->kind) {
      case ControlKind::kLabel: {
        if ((entry.spec->flags & kTransparent) == 0) {
          ::FillRect(dc, &bounds, ::GetSysColorBrush(COLOR_BTNFACE));
        }
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(
            dc, entry.enabled ? RoleColor(entry.spec->color) : ::GetSysColor(COLOR_GRAYTEXT));
        HGDIOBJ old_font = ::SelectObject(dc, entry.font);
        std::wstring shown = ToDisplayText(entry.text);
        UINT format = DT_LEFT | DT_TOP | DT_NOPREFIX | DT_EXPANDTABS;
        if ((entry.spec->flags & kWordWrap) != 0) {
          DrawIndentedText(dc, shown, bounds, format);
        } else {
          ::DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &bounds, format);
        }
        ::SelectObject(dc, old_font);
        break;
      }
      case ControlKind::kImage: {
        HDC source = ::CreateCompatibleDC(dc);
        const bool own = entry.picture != nullptr;
        HGDIOBJ old = ::SelectObject(source, own ? entry.picture : logo_);
        ::SetStretchBltMode(dc, HALFTONE);
        ::SetBrushOrgEx(dc, 0, 0, nullptr);
        ::StretchBlt(dc, bounds.left, bounds.top, bounds.right - bounds.left,
                     bounds.bottom - bounds.top, source, 0, 0,
                     own ? entry.picture_width : kLogoWidth,
                     own ? entry.picture_height : kLogoHeight, SRCCOPY);
        ::SelectObject(source, old);
        ::DeleteDC(source);
        break;
      }
      case ControlKind::kLine: {
        HBRUSH brush = ::CreateSolidBrush(RoleColor(entry.spec->color));
        ::FillRect(dc, &bounds, brush);
        ::DeleteObject(brush);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace actualiza
