#ifndef ACTUALIZA_PACKAGE_INSTALLER_MARK_H_
#define ACTUALIZA_PACKAGE_INSTALLER_MARK_H_

#include <array>
#include <cstddef>

namespace actualiza {

// The bytes that every installer program carries in its image, on every system it is built for:
// the packaging tool packs only a program that carries them, so that a package is never appended
// to a program that cannot read it (the application itself, a system tool). The bytes lie in the
// program's read-only data, which stripping and signing leave as they are. The number after
// "instalador:" counts versions of the package format that the installer reads; the digits after
// it make the bytes unlikely anywhere else.
inline constexpr char kInstallerMark[] =
    "\x7f"
    "actualiza:instalador:1:5f21d6ca63be11ef";

// The mark without its terminating zero.
inline constexpr size_t kInstallerMarkSize = sizeof kInstallerMark - 1;

// The mark with every byte inverted. A program that looks for the mark holds it in this form, so
// that its own image never carries the mark itself.
consteval std::array<unsigned char, kInstallerMarkSize> InvertedInstallerMark() {
  std::array<unsigned char, kInstallerMarkSize> inverted{};
  for (size_t i = 0; i < kInstallerMarkSize; ++i) {
    inverted[i] = static_cast<unsigned char>(~static_cast<unsigned char>(kInstallerMark[i]));
  }
  return inverted;
}

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_INSTALLER_MARK_H_
