#include "package/package_format.h"

#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/cp1252.h"
#include "platform/text.h"

namespace actualiza {
namespace {

// Reads exactly `buffer.size()` bytes at the 0-based `offset`; a short read is a failure.
Status ReadExactly(File& file, uint64_t offset, std::span<std::byte> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    Result<size_t> got = file.ReadAt(offset + done, buffer.subspan(done));
    if (!got.ok()) return got.error();
    if (*got == 0) return MakeError(OwnError::kShortRead);
    done += *got;
  }
  return OkStatus();
}

// Characters `first` to `first + count - 1` (0-based) of a UTF-8 text, as far as it has them.
std::string_view Characters(std::string_view text, size_t first, size_t count) {
  size_t begin = CharacterOffset(text, first);
  size_t end = begin + CharacterOffset(text.substr(begin), count);
  return text.substr(begin, end - begin);
}

}  // namespace

int32_t DecodeInt32(const std::byte* p) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | std::to_integer<uint32_t>(p[i]);
  return static_cast<int32_t>(value);
}

double DecodeDouble(const std::byte* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | std::to_integer<uint64_t>(p[i]);
  return std::bit_cast<double>(bits);
}

void EncodeInt32(int32_t value, std::string& out) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

void EncodeDouble(double value, std::string& out) {
  uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

Result<PackageTrailer> ReadPackageTrailer(File& volume, uint64_t volume_length) {
  if (volume_length < static_cast<uint64_t>(kTrailerSize)) {
    return MakeError(OwnError::kBadPosition);
  }
  std::array<std::byte, kTrailerSize> bytes;
  Status read = ReadExactly(volume, volume_length - kTrailerSize, bytes);
  if (!read.ok()) return read.error();
  PackageTrailer trailer;
  trailer.position_or_length = DecodeInt32(bytes.data());
  trailer.stamp = DecodeDouble(bytes.data() + 4);
  trailer.signature.assign(reinterpret_cast<const char*>(bytes.data() + 12), kTrailerSize - 12);
  return trailer;
}

Result<HeaderBlock> ReadHeaderBlock(File& volume, int32_t p) {
  if (p < 1) return MakeError(OwnError::kBadPosition);
  Result<uint64_t> length = volume.Length();
  if (!length.ok()) return length.error();
  const uint64_t start = static_cast<uint64_t>(p) - 1;
  if (start + kHeaderBlockFixed > *length) return MakeError(OwnError::kShortRead);

  std::array<std::byte, kHeaderBlockFixed> fixed;
  Status read = ReadExactly(volume, start, fixed);
  if (!read.ok()) return read.error();
  HeaderBlock block;
  block.stamp = DecodeDouble(fixed.data());
  const int32_t text_length = DecodeInt32(fixed.data() + 8);
  if (text_length < 0) return MakeError(OwnError::kInvalidArgument);
  // The text length comes from the file; it is checked against the file before anything is
  // allocated for it.
  if (start + kHeaderBlockFixed + static_cast<uint64_t>(text_length) > *length) {
    return MakeError(OwnError::kShortRead);
  }
  const int64_t first_record_pos =
      static_cast<int64_t>(p) + kHeaderBlockFixed + static_cast<int64_t>(text_length);
  if (first_record_pos > INT32_MAX) return MakeError(OwnError::kOverflow);

  std::vector<std::byte> text(static_cast<size_t>(text_length));
  read = ReadExactly(volume, start + kHeaderBlockFixed, text);
  if (!read.ok()) return read.error();
  block.text =
      Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  block.first_record_pos = static_cast<int32_t>(first_record_pos);
  return block;
}

Result<DateTime> ParseHeaderDate(std::string_view date_text) {
  // Character groups: day, month, year, hour, minute.
  static constexpr std::array<std::array<size_t, 2>, 5> kGroups = {
      {{0, 2}, {2, 2}, {4, 4}, {8, 2}, {10, 2}}};
  std::array<int16_t, 5> values{};
  for (size_t i = 0; i < kGroups.size(); ++i) {
    Result<int16_t> value =
        RoundToInt16(LeadingNumber(Characters(date_text, kGroups[i][0], kGroups[i][1])));
    if (!value.ok()) return value.error();
    values[i] = *value;
  }
  return MakeDateTime(values[2], values[1], values[0], values[3], values[4]);
}

std::string RecordTargetName(std::string_view record_name) {
  return WithoutLastCharacters(record_name, kRecordSuffix.size());
}

bool IsSafeRecordName(std::string_view record_name) {
  if (CharacterCount(record_name) <= kRecordSuffix.size()) return false;
  if (record_name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos) {
    return false;
  }
  return IsPlainFileName(RecordTargetName(record_name));
}

}  // namespace actualiza
