#include "ui/win32/text.h"

#include <algorithm>

#include "platform/win/wide_text.h"

namespace actualiza {

std::wstring ToWideText(std::string_view text) {
  if (text.empty()) return std::wstring();
  // Without MB_ERR_INVALID_CHARS the system replaces what is not UTF-8 instead of failing.
  int units =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  return wide;
}

std::wstring ToDisplayText(std::string_view text) {
  std::wstring wide = ToWideText(text);
  std::wstring shown;
  shown.reserve(wide.size() + wide.size() / 16);
  for (size_t i = 0; i < wide.size(); ++i) {
    wchar_t c = wide[i];
    if (c == L'\r') {
      shown += L"\r\n";
      if (i + 1 < wide.size() && wide[i + 1] == L'\n') ++i;
    } else if (c == L'\n') {
      shown += L"\r\n";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string FromWideText(std::wstring_view text) { return WideToUtf8(text); }

std::wstring WindowText(HWND window) {
  int length = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(copied, 0)));
  return text;
}

size_t DisplayLength(std::string_view text, size_t bytes) {
  if (bytes > text.size()) bytes = text.size();
  return ToDisplayText(text.substr(0, bytes)).size();
}

}  // namespace actualiza
