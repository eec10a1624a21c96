#ifndef ACTUALIZA_PACKAGE_SIGNED_IMAGE_H_
#define ACTUALIZA_PACKAGE_SIGNED_IMAGE_H_

#include <cstdint>
#include <optional>

#include "platform/file_system.h"

namespace actualiza {

// A Windows program is signed by appending a certificate table behind everything the file
// holds, after zero bytes that align the table to 8 bytes; the program's headers name the
// table's place. Volume 0 of a signed installer therefore ends with the table, and the package
// inside it ends where the table and its padding begin.

// The certificate table of a signed program, as its headers name it.
struct AppendedSignature {
  // 0-based offset of the table in the file, and its size in bytes.
  uint64_t offset = 0;
  uint64_t size = 0;
  // Where the content before it ends: `offset` less the zero bytes (at most 7) that pad it.
  uint64_t content_end = 0;
};

// The certificate table of the program image in `file` (whose length is `file_length`) when the
// image is a Windows program whose certificate entry names a well-formed table that ends exactly
// at the end of the file. Anything else - another kind of file, no entry, a table elsewhere, a
// damaged entry or table - is no signature. Fails only when a read fails.
Result<std::optional<AppendedSignature>> FindAppendedSignature(File& file, uint64_t file_length);

// The length of volume 0 as the package reckons it: the file's length, or where the content
// before an appended signature ends.
Result<uint64_t> PackageVolumeLength(File& file);

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_SIGNED_IMAGE_H_
