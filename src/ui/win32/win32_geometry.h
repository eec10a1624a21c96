#ifndef ACTUALIZA_UI_WIN32_WIN32_GEOMETRY_H_
#define ACTUALIZA_UI_WIN32_WIN32_GEOMETRY_H_

#include <windows.h>

#include "ui/control_table.h"

namespace actualiza {

// The screen's dots per inch, at which twips become pixels; the standard resolution when the
// system does not say.
int ScreenDpi();

// A control's rectangle in pixels at `dpi`, relative to its container. A line is one pixel wide
// across its length.
RECT ControlBounds(const ControlSpec& spec, int dpi);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WIN32_GEOMETRY_H_
