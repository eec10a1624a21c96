#include "platform/text.h"

namespace actualiza {
namespace {

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string TrimSpaces(std::string_view text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string();
  const size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

size_t CharacterCount(std::string_view text) {
  size_t count = 0;
  for (char c : text) count += IsContinuationByte(c) ? 0 : 1;
  return count;
}

size_t CharacterOffset(std::string_view text, size_t index) {
  size_t offset = 0;
  for (size_t seen = 0; offset < text.size() && seen < index; ++seen) {
    ++offset;
    while (offset < text.size() && IsContinuationByte(text[offset])) ++offset;
  }
  return offset;
}

std::string WithoutLastCharacters(std::string_view text, size_t count) {
  const size_t total = CharacterCount(text);
  if (total <= count) return std::string();
  return std::string(text.substr(0, CharacterOffset(text, total - count)));
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace actualiza
