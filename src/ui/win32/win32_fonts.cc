#include "ui/win32/win32_fonts.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <span>
#include <string>

namespace actualiza {

namespace {

bool FaceInstalled(const std::wstring& face) {
  static std::map<std::wstring, bool> known;
  if (auto it = known.find(face); it != known.end()) return it->second;
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  HDC screen = ::GetDC(nullptr);
  ::EnumFontFamiliesExW(
      screen, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found_flag) -> int {
        *reinterpret_cast<bool*>(found_flag) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ::ReleaseDC(nullptr, screen);
  known.emplace(face, found);
  return found;
}

// Whether `font` has, as the system makes it, a character height within a pixel of `pixels`;
// scalable faces always have.
bool HasSize(HFONT font, LONG pixels) {
  HDC screen = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(screen, font);
  TEXTMETRICW metrics{};
  bool got = ::GetTextMetricsW(screen, &metrics) != 0;
  ::SelectObject(screen, old);
  ::ReleaseDC(nullptr, screen);
  if (!got) return false;
  if ((metrics.tmPitchAndFamily & (TMPF_VECTOR | TMPF_TRUETYPE)) != 0) return true;
  LONG height = metrics.tmHeight - metrics.tmInternalLeading;
  return height >= pixels - 1 && height <= pixels + 1;
}

}  // namespace

HFONT CreateLayoutFont(const FontSpec& spec, double points, int dpi) {
  const bool heavy = spec.face == kHeavyFace;
  // The layouts' faces where installed; else faces of the same kind that the system has.
  static const std::wstring kHeavyFaces[] = {L"Arial Black", L"Liberation Sans", L"DejaVu Sans",
                                             L"Arial"};
  static const std::wstring kSansFaces[] = {L"MS Sans Serif", L"Microsoft Sans Serif",
                                            L"Liberation Sans Narrow", L"DejaVu Sans Condensed",
                                            L"Tahoma"};
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
  font.lfWeight = heavy ? FW_BLACK : (spec.bold ? FW_BOLD : FW_NORMAL);
  font.lfItalic = spec.italic ? TRUE : FALSE;
  font.lfUnderline = spec.underline ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  auto faces = heavy ? std::span<const std::wstring>(kHeavyFaces)
                     : std::span<const std::wstring>(kSansFaces);
  for (const std::wstring& candidate : faces) {
    if (!FaceInstalled(candidate)) continue;
    std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), L'\0');
    candidate.copy(font.lfFaceName, LF_FACESIZE - 1);
    HFONT made = ::CreateFontIndirectW(&font);
    // A face drawn from bitmaps has a few sizes only: at a scale it has no size for, its text would
    // stay smaller than the controls around it. The next face that has the size is taken instead.
    if (made != nullptr && HasSize(made, -font.lfHeight)) return made;
    if (made != nullptr) ::DeleteObject(made);
  }
  std::fill(std::begin(font.lfFaceName), std::end(font.lfFaceName), L'\0');
  faces.back().copy(font.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

}  // namespace actualiza
