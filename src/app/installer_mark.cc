// Puts the installer's mark into the program image. The packaging tool refuses to pack a program
// without it; nothing else reads it, so the compiler is told to keep it unreferenced.

#include "package/installer_mark.h"

#include <array>

namespace actualiza {

namespace {

constexpr std::array<char, kInstallerMarkSize> MarkBytes() {
  std::array<char, kInstallerMarkSize> bytes{};
  for (size_t i = 0; i < kInstallerMarkSize; ++i) bytes[i] = kInstallerMark[i];
  return bytes;
}

}  // namespace

extern const std::array<char, kInstallerMarkSize> kInstallerImageMark;
[[gnu::used]] const std::array<char, kInstallerMarkSize> kInstallerImageMark = MarkBytes();

}  // namespace actualiza
