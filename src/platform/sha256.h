#ifndef ACTUALIZA_PLATFORM_SHA256_H_
#define ACTUALIZA_PLATFORM_SHA256_H_

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "platform/error.h"

namespace actualiza {

inline constexpr size_t kSha256Size = 32;
using Sha256Digest = std::array<std::byte, kSha256Size>;

// SHA-256 (FIPS 180-4) as the system's cryptographic library computes it: libcrypto on Linux,
// the CNG primitives (BCrypt) on Windows.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds bytes to the message.
  void Update(std::span<const std::byte> bytes);
  // The digest of everything added since construction. Fails only when the library does; the
  // object is then of no further use.
  Result<Sha256Digest> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest in lower-case hexadecimal, 64 characters.
std::string Sha256Hex(const Sha256Digest& digest);

}  // namespace actualiza

#endif  // ACTUALIZA_PLATFORM_SHA256_H_
