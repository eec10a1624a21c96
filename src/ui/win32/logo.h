#ifndef ACTUALIZA_UI_WIN32_LOGO_H_
#define ACTUALIZA_UI_WIN32_LOGO_H_

#include <windows.h>

#include <string>

namespace actualiza {

inline constexpr int kLogoWidth = 64;
inline constexpr int kLogoHeight = 54;

// The program's logo, a kLogoWidth x kLogoHeight picture of a software box with a disc in front
// of it, on `background`. The caller owns the bitmap.
HBITMAP MakeLogoBitmap(COLORREF background);

// A picture from `encoded` (a PNG file's bytes) drawn over `background`, and its size in pixels;
// null when it does not decode. The caller owns the bitmap.
struct DecodedPicture {
  HBITMAP bitmap = nullptr;
  int width = 0;
  int height = 0;
};
DecodedPicture DecodePicture(const std::string& encoded, COLORREF background);

// The windows' icon: the program's own icon group 1 when it carries one, else the logo, square,
// transparent around the picture. Made once; the system releases it when the process ends.
HICON LogoIcon();

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_LOGO_H_
