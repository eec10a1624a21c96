#ifndef ACTUALIZA_TESTS_SUPPORT_NOISE_H_
#define ACTUALIZA_TESTS_SUPPORT_NOISE_H_

#include <cstddef>
#include <cstdint>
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

// `size` bytes of text that compresses well but not trivially, the same every time: Spanish
// words with numbers, lines of varying length.
inline std::string CompressibleText(size_t size) {
  std::string text;
  uint32_t x = 12345;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += "línea " + std::to_string((x >> 16) % 1000) + " del archivo; ";
    if ((x >> 8) % 7 == 0) text += "\r\n";
  }
  text.resize(size);
  return text;
}

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_SUPPORT_NOISE_H_
