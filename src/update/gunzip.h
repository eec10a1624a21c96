#ifndef ACTUALIZA_UPDATE_GUNZIP_H_
#define ACTUALIZA_UPDATE_GUNZIP_H_

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace actualiza {

// Every error text of Gunzip starts with this prefix of 22 characters, which messages drop.
inline constexpr char kGunzipErrorPrefix[] = "Error de gunzip/zlib: ";  // 22 characters

// Decompresses the single-member gzip file `gz_path` (which ends in ".gz") into a new file at the
// same path without ".gz", created exclusively. Checks the deflate stream, CRC-32 and length.
// Memory is bounded, whatever the file's size. Returns nothing on success; otherwise an error text
// that starts with kGunzipErrorPrefix, and no output file is left behind.
std::optional<std::string> Gunzip(FileSystem& file_system, const std::string& gz_path);

// The inflaters Gunzip can be built with. zlib is always there; ISA-L only where the build found
// it (Linux), and Gunzip then uses it. Both accept and reject the same members.
enum class Inflater { kZlib, kIsal };

// Whether this build has `inflater`.
bool InflaterAvailable(Inflater inflater);

// The inflater Gunzip uses.
Inflater GunzipInflater();

// Gunzip with a chosen inflater, which must be available.
std::optional<std::string> GunzipWith(Inflater inflater, FileSystem& file_system,
                                      const std::string& gz_path);

}  // namespace actualiza

#endif  // ACTUALIZA_UPDATE_GUNZIP_H_
