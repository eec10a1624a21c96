#ifndef ACTUALIZA_TESTS_SUPPORT_NOISE_H_
#define ACTUALIZA_TESTS_SUPPORT_NOISE_H_

#include <cstddef>
#include <random>
#include <string>

namespace actualiza {

// `length` bytes that do not compress, the same for the same seed: records as large as their
// files, so that they cross volume ends where a test needs them to.
inline std::string Noise(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_NOISE_H_
