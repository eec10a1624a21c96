#ifndef ACTUALIZA_PLATFORM_TEXT_H_
#define ACTUALIZA_PLATFORM_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace actualiza {

// Small helpers for the program's texts, which are UTF-8 in memory.

// The line breaks of messages and of the file list: a lone carriage return inside a message box's
// text, a carriage return and line feed at the end of each line of the list and the ledger.
inline constexpr char kCr[] = "\r";
inline constexpr char kCrLf[] = "\r\n";

// Removes leading and trailing spaces; tabs and other blanks are kept.
std::string TrimSpaces(std::string_view text);

// The number of characters of a UTF-8 text: its bytes that do not continue a character.
size_t CharacterCount(std::string_view text);

// The byte offset where character `index` (0-based) of a UTF-8 text starts; the text's size when
// it has fewer characters.
size_t CharacterOffset(std::string_view text, size_t index);

// The text without its last `count` characters; empty when it has no more than that.
std::string WithoutLastCharacters(std::string_view text, size_t count);

// Whether `name` names an entry directly inside a directory: not empty, not "." or "..", and
// without "/", "\", ":" or NUL, on every system alike.
bool IsPlainFileName(std::string_view name);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_TEXT_H_
