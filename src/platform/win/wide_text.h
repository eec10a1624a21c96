#ifndef ACTUALIZA_PLATFORM_WIN_WIDE_TEXT_H_
#define ACTUALIZA_PLATFORM_WIN_WIDE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>

namespace actualiza {

// The program keeps text as UTF-8; the system's wide-character calls take UTF-16.

// UTF-16 of `text`, or nothing when `text` is not well-formed UTF-8 (such a text names no file
// and no setting, so callers never pass a lossy conversion on to the system).
std::optional<std::wstring> Utf8ToWide(std::string_view text);

// UTF-8 of `text`. Unpaired surrogates become U+FFFD.
std::string WideToUtf8(std::wstring_view text);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_WIN_WIDE_TEXT_H_
