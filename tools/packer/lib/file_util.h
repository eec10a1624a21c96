#ifndef ACTUALIZA_TOOLS_PACKER_LIB_FILE_UTIL_H_
#define ACTUALIZA_TOOLS_PACKER_LIB_FILE_UTIL_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "gzip_member.h"
#include "platform/error.h"

namespace actualiza {

// Paths are UTF-8 texts throughout, whatever the system's narrow encoding.
inline std::filesystem::path Utf8Path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8Text(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// An error of the packaging tool, with a description naming what failed.
inline Error PackerError(const std::string& description) {
  return Error{ErrorKind::kOther, description, 0};
}

// The tool's messages follow "empaqueta: " and start in lower case. A sentence of the installer's
// own that starts with a capitalized word ("El nombre...") is given that start; a text that
// starts with a name in capitals, or with anything else, is kept.
inline std::string LowerInitial(std::string text) {
  if (text.size() >= 2 && text[0] >= 'A' && text[0] <= 'Z' &&
      ((text[1] >= 'a' && text[1] <= 'z') || text[1] == ' ')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

// The size of a file, or an error naming it.
Result<uint64_t> FileSize(const std::string& path);

// Feeds `length` bytes of `path` from byte `offset` to `sink` in bounded pieces.
Status CopyFileRange(const std::string& path, uint64_t offset, uint64_t length,
                     const ByteSink& sink);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_FILE_UTIL_H_
