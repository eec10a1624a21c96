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

// The size of a file, or an error naming it.
Result<uint64_t> FileSize(const std::string& path);

// Feeds `length` bytes of `path` from byte `offset` to `sink` in bounded pieces.
Status CopyFileRange(const std::string& path, uint64_t offset, uint64_t length,
                     const ByteSink& sink);

}  // namespace actualiza

#endif  // ACTUALIZA_TOOLS_PACKER_LIB_FILE_UTIL_H_
