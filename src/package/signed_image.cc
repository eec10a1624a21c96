#include "package/signed_image.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "package/little_endian.h"
#include "package/package_format.h"

namespace actualiza {
namespace {

// Fields of a Windows program's headers that lead to the certificate entry.
constexpr uint64_t kNewHeaderOffsetField = 0x3C;   // in the MS-DOS header
constexpr uint64_t kFileHeaderSize = 20;           // behind the 4-byte "PE\0\0"
constexpr uint64_t kOptionalHeaderSizeField = 16;  // in the file header
constexpr uint16_t kMagic32 = 0x10B;
constexpr uint16_t kMagic64 = 0x20B;
// Where the count of data directories and the directories start, for each magic.
constexpr uint64_t kDirectoryCount32 = 92;
constexpr uint64_t kDirectoryCount64 = 108;
constexpr uint64_t kDirectories32 = 96;
constexpr uint64_t kDirectories64 = 112;
constexpr uint32_t kCertificateDirectory = 4;
constexpr uint64_t kDirectorySize = 8;
// A certificate table entry: its length (4), revision (2) and type (2), then the certificate.
constexpr uint64_t kCertificateHeaderSize = 8;
constexpr uint16_t kRevision1 = 0x0100;
constexpr uint16_t kRevision2 = 0x0200;
constexpr uint64_t kAlignment = 8;

}  // namespace

Result<std::optional<AppendedSignature>> FindAppendedSignature(File& file, uint64_t file_length) {
  const std::optional<AppendedSignature> none;
  std::array<std::byte, 64> dos{};
  if (file_length < dos.size()) return none;
  Status read = ReadExactly(file, 0, dos);
  if (!read.ok()) return read.error();
  if (dos[0] != std::byte{'M'} || dos[1] != std::byte{'Z'}) return none;

  const uint64_t pe = ReadLittle(dos.data() + kNewHeaderOffsetField, 4);
  std::array<std::byte, 4 + kFileHeaderSize + kDirectories64 + 16 * kDirectorySize> headers{};
  if (pe + headers.size() > file_length) return none;
  read = ReadExactly(file, pe, headers);
  if (!read.ok()) return read.error();
  if (ReadLittle(headers.data(), 4) != 0x00004550) return none;  // "PE\0\0"

  const uint64_t optional_size = ReadLittle(headers.data() + 4 + kOptionalHeaderSizeField, 2);
  const std::byte* optional = headers.data() + 4 + kFileHeaderSize;
  const uint16_t magic = static_cast<uint16_t>(ReadLittle(optional, 2));
  if (magic != kMagic32 && magic != kMagic64) return none;
  const uint64_t count_at = magic == kMagic32 ? kDirectoryCount32 : kDirectoryCount64;
  const uint64_t directories_at = magic == kMagic32 ? kDirectories32 : kDirectories64;
  const uint64_t entry_at = directories_at + kCertificateDirectory * kDirectorySize;
  if (ReadLittle(optional + count_at, 4) <= kCertificateDirectory ||
      entry_at + kDirectorySize > optional_size) {
    return none;
  }
  // The certificate entry holds a file offset, not an address in memory.
  AppendedSignature signature;
  signature.offset = ReadLittle(optional + entry_at, 4);
  signature.size = ReadLittle(optional + entry_at + 4, 4);
  const uint64_t headers_end = pe + 4 + kFileHeaderSize + optional_size;
  if (signature.offset < headers_end || signature.offset % kAlignment != 0 ||
      signature.size < kCertificateHeaderSize || signature.offset + signature.size != file_length) {
    return none;
  }

  std::array<std::byte, kCertificateHeaderSize> first{};
  read = ReadExactly(file, signature.offset, first);
  if (!read.ok()) return read.error();
  const uint64_t first_length = ReadLittle(first.data(), 4);
  const uint16_t revision = static_cast<uint16_t>(ReadLittle(first.data() + 4, 2));
  if (first_length < kCertificateHeaderSize || first_length > signature.size ||
      (revision != kRevision1 && revision != kRevision2)) {
    return none;
  }

  // The padding: zero bytes right before the table, fewer than the alignment.
  std::array<std::byte, kAlignment - 1> before{};
  const uint64_t padding_room = std::min<uint64_t>(before.size(), signature.offset - headers_end);
  const std::span<std::byte> tail(before.data(), padding_room);
  read = ReadExactly(file, signature.offset - padding_room, tail);
  if (!read.ok()) return read.error();
  signature.content_end = signature.offset;
  for (size_t i = tail.size(); i > 0 && tail[i - 1] == std::byte{0}; --i) --signature.content_end;
  return std::optional<AppendedSignature>(signature);
}

Result<uint64_t> PackageVolumeLength(File& file) {
  Result<uint64_t> length = file.Length();
  if (!length.ok()) return length;
  Result<std::optional<AppendedSignature>> signature = FindAppendedSignature(file, *length);
  if (!signature.ok()) return signature.error();
  return *signature ? (*signature)->content_end : *length;
}

}  // namespace actualiza
