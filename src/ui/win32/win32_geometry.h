#ifndef ACTUALIZA_UI_WIN32_WIN32_GEOMETRY_H_
#define ACTUALIZA_UI_WIN32_WIN32_GEOMETRY_H_

#include <windows.h>

namespace actualiza {

// The screen's dots per inch, at which twips become pixels; the standard resolution when the
// system does not say.
int ScreenDpi();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WIN32_GEOMETRY_H_
