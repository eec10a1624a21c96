#ifndef ACTUALIZA_UI_WIN32_LOGO_H_
#define ACTUALIZA_UI_WIN32_LOGO_H_

#include <windows.h>

namespace actualiza {

inline constexpr int kLogoWidth = 64;
inline constexpr int kLogoHeight = 54;

// The program's logo, a kLogoWidth x kLogoHeight picture of a software box with a disc in front
// of it, on `background`. The caller owns the bitmap.
HBITMAP MakeLogoBitmap(COLORREF background);

// The logo as the windows' icon, square, transparent around the picture. Made once; the system
// releases it when the process ends.
HICON LogoIcon();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_LOGO_H_
