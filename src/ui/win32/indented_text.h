#ifndef ACTUALIZA_UI_WIN32_INDENTED_TEXT_H_
#define ACTUALIZA_UI_WIN32_INDENTED_TEXT_H_

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace actualiza {

// One line of a label's text (up to a CR LF), placed for drawing: the spaces it starts with are
// taken off and become its left edge, so that the words it wraps onto further lines stay under its
// first word whatever the font's width of a space; `rect` is as tall as its wrapped lines.
struct IndentedLine {
  std::wstring text;
  RECT rect{};
};

// Places the lines of `shown` (CR LF between lines, as ToDisplayText() makes them) one under the
// other in `bounds`, measured with the font selected into `dc`, wrapped at words. A line whose
// spaces leave no room for a word's width starts at the left edge instead.
std::vector<IndentedLine> LayOutIndentedLines(HDC dc, std::wstring_view shown, const RECT& bounds);

// Draws `shown` in `bounds` as LayOutIndentedLines() places it, with `format`'s other flags.
void DrawIndentedText(HDC dc, std::wstring_view shown, const RECT& bounds, UINT format);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_INDENTED_TEXT_H_
