#include "ui/win32/win32_fonts.h"

#include <cmath>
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

}  // namespace

HFONT CreateLayoutFont(const FontSpec& spec, double points, int dpi) {
  const bool heavy = spec.face == kHeavyFace;
  // The layouts' faces where installed; else faces of the same kind that the system has.
  static const std::wstring kHeavyFaces[] = {L"Arial Black", L"Liberation Sans", L"DejaVu Sans",
                                             L"Arial"};
  static const std::wstring kSansFaces[] = {L"MS Sans Serif", L"Microsoft Sans Serif",
                                            L"Liberation Sans Narrow", L"DejaVu Sans Condensed",
                                            L"Tahoma"};
  std::wstring face =
      heavy ? kHeavyFaces[std::size(kHeavyFaces) - 1] : kSansFaces[std::size(kSansFaces) - 1];
  for (const std::wstring& candidate : heavy ? std::span<const std::wstring>(kHeavyFaces)
                                             : std::span<const std::wstring>(kSansFaces)) {
    if (FaceInstalled(candidate)) {
      face = candidate;
      break;
    }
  }
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(std::lround(points * dpi / 72.0));
  font.lfWeight = heavy ? FW_BLACK : (spec.bold ? FW_BOLD : FW_NORMAL);
  font.lfItalic = spec.italic ? TRUE : FALSE;
  font.lfUnderline = spec.underline ? TRUE : FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = DEFAULT_QUALITY;
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
}

}  // namespace actualiza
