#include "ui/win32/indented_text.h"

#include <algorithm>

namespace actualiza {

namespace {

constexpr UINT kWrapFlags = DT_LEFT | DT_TOP | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK;

}  // namespace

std::vector<IndentedLine> LayOutIndentedLines(HDC dc, std::wstring_view shown, const RECT& bounds) {
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  const LONG width = bounds.right - bounds.left;
  std::vector<IndentedLine> lines;
  LONG top = bounds.top;
  size_t start = 0;
  while (start <= shown.size()) {
    size_t end = shown.find(L"\r\n", start);
    if (end == std::wstring_view::npos) end = shown.size();
    std::wstring_view line = shown.substr(start, end - start);
    size_t spaces = std::min(line.find_first_not_of(L' '), line.size());
    LONG indent = 0;
    if (spaces > 0 && spaces < line.size()) {
      SIZE extent{};
      ::GetTextExtentPoint32W(dc, line.data(), static_cast<int>(spaces), &extent);
      // Enough room must stay for a word of a few letters; else the line wraps from the edge.
      if (width - extent.cx >= 8 * metrics.tmAveCharWidth) {
        indent = extent.cx;
        line.remove_prefix(spaces);
      }
    }
    IndentedLine placed{std::wstring(line), RECT{bounds.left + indent, top, bounds.right, top}};
    if (placed.text.empty()) {
      placed.rect.bottom = top + metrics.tmHeight;
    } else {
      ::DrawTextW(dc, placed.text.c_str(), static_cast<int>(placed.text.size()), &placed.rect,
                  kWrapFlags | DT_CALCRECT);
      placed.rect.right = bounds.right;
    }
    top = placed.rect.bottom;
    lines.push_back(std::move(placed));
    if (end == shown.size()) break;
    start = end + 2;
  }
  return lines;
}

void DrawIndentedText(HDC dc, std::wstring_view shown, const RECT& bounds, UINT format) {
  for (IndentedLine& line : LayOutIndentedLines(dc, shown, bounds)) {
    if (line.rect.top >= bounds.bottom) break;
    line.rect.bottom = std::min(line.rect.bottom, bounds.bottom);
    if (line.text.empty()) continue;
    ::DrawTextW(dc, line.text.c_str(), static_cast<int>(line.text.size()), &line.rect,
                format | DT_WORDBREAK);
  }
}

}  // namespace actualiza
