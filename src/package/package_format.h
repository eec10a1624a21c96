#ifndef ACTUALIZA_PACKAGE_PACKAGE_FORMAT_H_
#define ACTUALIZA_PACKAGE_PACKAGE_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/date_time.h"
#include "platform/file_system.h"

namespace actualiza {

// The layout of a package appended to the program. All numbers are little-endian; positions are
// 1-based (position 1 is a file's first byte); text is code page 1252 without terminator.

// The 25 bytes that end every volume, compared byte for byte.
inline constexpr std::string_view PackageSignature = "Tarnivel compresor by QZM";
inline constexpr int kTrailerSize = 37;       // 4 + 8 + 25
inline constexpr int kHeaderBlockFixed = 12;  // stamp (8) and text length (4)
inline constexpr int kMaxRecordNameLength = 255;
inline constexpr int kMaxFileCount = 32766;
inline constexpr int ChunkSize = 512;
// The suffix of a record name behind the target file name.
inline constexpr std::string_view kRecordSuffix = ".BAK.gz";

// The last 37 bytes of every volume.
struct PackageTrailer {
  // In volume 0 the position of the header block; in a continuation volume its own length.
  int32_t position_or_length = 0;
  DateTime stamp = 0;
  // The 25 signature bytes as read (code page 1252, not decoded).
  std::string signature;
};

// The header block of volume 0.
struct HeaderBlock {
  DateTime stamp = 0;
  // The header text, decoded from code page 1252.
  std::string text;
  // P + 12 + T: the position of the first file record.
  int32_t first_record_pos = 0;
};

// Reads the trailer of an open volume whose length is `volume_length`. Judges nothing. Fails when
// the volume is shorter than the trailer (its position would be below 1).
Result<PackageTrailer> ReadPackageTrailer(File& volume, uint64_t volume_length);

// Reads the header block at position `p` of volume 0. Fails for a position below 1, a negative
// text length, or a block that runs past the end of the file.
Result<HeaderBlock> ReadHeaderBlock(File& volume, int32_t p);

// The date-time of an entry's date text (the text after its first comma): day 1-2, month 3-4,
// year 5-8, hour 9-10, minute 11-12; characters after the twelfth are ignored.
Result<DateTime> ParseHeaderDate(std::string_view date_text);

// The installed file's name of a record name: the name without its last seven characters (the
// ".BAK.gz" suffix, which is not verified). Empty when the name has seven characters or fewer.
std::string RecordTargetName(std::string_view record_name);

// Whether a record name yields names that stay inside the target directory: longer than the
// suffix, without "/", "\", ":" or NUL anywhere, and a target name other than "." and "..".
// The installer and the packaging tool both hold record names to this one rule.
bool IsSafeRecordName(std::string_view record_name);

// Little-endian encoding helpers shared by the reader and the writer.
int32_t DecodeInt32(const std::byte* p);
double DecodeDouble(const std::byte* p);
void EncodeInt32(int32_t value, std::string& out);
void EncodeDouble(double value, std::string& out);

}  // namespace actualiza

#endif  // ACTUALIZA_PACKAGE_PACKAGE_FORMAT_H_
