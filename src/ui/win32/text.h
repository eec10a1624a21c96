#ifndef ACTUALIZA_UI_WIN32_TEXT_H_
#define ACTUALIZA_UI_WIN32_TEXT_H_

#include <windows.h>

#include <string>
#include <string_view>

namespace actualiza {

// The program keeps its texts as UTF-8; windows take UTF-16.

// UTF-16 of `text` for showing it; ill-formed sequences become U+FFFD.
std::wstring ToWideText(std::string_view text);

// A text as a window shows it: a lone CR or a lone LF becomes CR LF, which is the only line break
// that edit controls and message boxes know; CR LF stays as it is.
std::wstring ToDisplayText(std::string_view text);

// UTF-8 of a window's text.
std::string FromWideText(std::wstring_view text);

// A window's text, in UTF-16 as the window keeps it.
std::wstring WindowText(HWND window);

// The number of UTF-16 units that ToDisplayText() makes of the first `bytes` bytes of `text`.
size_t DisplayLength(std::string_view text, size_t bytes);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_TEXT_H_
