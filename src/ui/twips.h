#ifndef ACTUALIZA_UI_TWIPS_H_
#define ACTUALIZA_UI_TWIPS_H_

namespace actualiza {

// Layouts are kept in twips (1/1440 inch), as the window tables give them. At 96 dots per inch
// 15 twips make one pixel. Every conversion goes through these two functions.
inline constexpr int kTwipsPerInch = 1440;
inline constexpr int kStandardDpi = 96;

// Pixels for `twips` at `dpi`, rounded to the nearest pixel (a half away from zero).
constexpr int TwipsToPixels(int twips, int dpi = kStandardDpi) {
  long long scaled = static_cast<long long>(twips) * dpi;
  long long half = kTwipsPerInch / 2;
  return static_cast<int>(scaled >= 0 ? (scaled + half) / kTwipsPerInch
                                      : -((-scaled + half) / kTwipsPerInch));
}

constexpr int PixelsToTwips(int pixels, int dpi = kStandardDpi) {
  return static_cast<int>(static_cast<long long>(pixels) * kTwipsPerInch / dpi);
}

}  // namespace actualiza

#endif  // ACTUALIZA_UI_TWIPS_H_
