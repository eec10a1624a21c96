#ifndef ACTUALIZA_PACKAGE_LITTLE_ENDIAN_H_
#define ACTUALIZA_PACKAGE_LITTLE_ENDIAN_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace actualiza {

// Unsigned numbers of 1 to 8 bytes, least significant byte first, as Windows programs' headers
// and the publisher's block store them. The caller keeps every access within its bytes.

inline uint64_t ReadLittle(const std::byte* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | std::to_integer<uint64_t>(p[i]);
  return value;
}

inline uint64_t ReadLittle(const std::string& text, size_t at, int bytes) {
  return ReadLittle(reinterpret_cast<const std::byte*>(text.data()) + at, bytes);
}

inline void WriteLittle(std::string& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void AppendLittle(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_LITTLE_ENDIAN_H_
