#ifndef ACTUALIZA_UI_WIN32_WIN32_FONTS_H_
#define ACTUALIZA_UI_WIN32_WIN32_FONTS_H_

#include <windows.h>

#include "ui/control_table.h"

namespace actualiza {

// A font of the layouts at `points` and `dpi`: the face itself when it is installed, else the
// nearest one. The caller owns it.
HFONT CreateLayoutFont(const FontSpec& spec, double points, int dpi);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WIN32_FONTS_H_
