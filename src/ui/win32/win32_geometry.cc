#include "ui/win32/win32_geometry.h"

#include <algorithm>

#include "ui/twips.h"

namespace actualiza {

int ScreenDpi() {
  HDC screen = ::GetDC(nullptr);
  int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kStandardDpi;
}

RECT ControlBounds(const ControlSpec& spec, int dpi) {
  if (spec.kind == ControlKind::kLine) {
    // One pixel wide across its length.
    int x1 = TwipsToPixels(spec.left, dpi), y1 = TwipsToPixels(spec.top, dpi);
    int x2 = TwipsToPixels(spec.left + spec.width, dpi);
    int y2 = TwipsToPixels(spec.top + spec.height, dpi);
    RECT line{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    line.right = std::max(line.right, line.left + 1);
    line.bottom = std::max(line.bottom, line.top + 1);
    return line;
  }
  int left = TwipsToPixels(spec.left, dpi), top = TwipsToPixels(spec.top, dpi);
  return RECT{left, top, left + TwipsToPixels(spec.width, dpi),
              top + TwipsToPixels(spec.height, dpi)};
}

}  // namespace actualiza
