/*
 * Pins down the byte and text layout of a package: numbers, trailer, header block, header text,
 * record headers and volume names. Trailer and header block cases build their bytes with the
 * encoders, write them to a file in a temporary directory and read them back through the real file
 * system. Record headers are fed from memory by a callback that counts its calls. Block positions
 * count from 1, so position 4 means file offset 3. Failure cases check the part or fault reported,
 * so the order in which the decoders make their checks matters as well as the refusal itself.
 */
#include "package/package_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace actualiza {
namespace {

// Takes ints because a byte above 0x7F would be a narrowing error in a list of char where char is
// signed.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A failed open is recorded with EXPECT because ASSERT only works in functions that return void.
std::unique_ptr<File> OpenOrDie(const std::string& path) {
  Result<std::unique_ptr<File>> file = SystemFileSystem().OpenRead(path);
  EXPECT_TRUE(file.ok());
  return file.ok() ? std::move(*file) : nullptr;
}

// The whole part of the double counts days and the fraction is the time of day: 0.5602199074 *
// 86400 is 48403 seconds, or 13:26:43. The value is compared with a tolerance, but encoding it
// again must give the same eight bytes.
TEST(EncodingTest, StampBytesAreTheDocumentedValue) {
  const std::string bytes = Bytes({0x9C, 0x4C, 0x52, 0xED, 0x91, 0x49, 0xE6, 0x40});
  const double value = DecodeDouble(reinterpret_cast<const std::byte*>(bytes.data()));
  EXPECT_NEAR(value, 45644.5602199074, 1e-9);
  EXPECT_EQ(FormatGeneralDate(value), "18/12/2024 13:26:43");
  std::string encoded;
  EncodeDouble(value, encoded);
  EXPECT_EQ(encoded, bytes);
}

// 61441 is 0xF001, so its low byte 01 comes first. The encoder appends, which puts -2 at offset 4
// of the same string.
TEST(EncodingTest, Int32IsLittleEndianTwosComplement) {
  std::string out;
  EncodeInt32(61441, out);
  EncodeInt32(-2, out);
  EXPECT_EQ(out, Bytes({0x01, 0xF0, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
  const auto* p = reinterpret_cast<const std::byte*>(out.data());
  EXPECT_EQ(DecodeInt32(p), 61441);
  EXPECT_EQ(DecodeInt32(p + 4), -2);
}

struct DateCase {
  const char* name;
  const char* text;
  // Days as a double: 11:59 is 719 of 1440 minutes, hence the fraction .4993055556.
  double expected;
};

class ParseHeaderDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(ParseHeaderDateTest, DecodesFixedPositions) {
  Result<DateTime> value = ParseHeaderDate(GetParam().text);
  ASSERT_TRUE(value.ok());
  EXPECT_NEAR(*value, GetParam().expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseHeaderDateTest,
    testing::Values(DateCase{"LateMorning", "261020241159", 45591.4993055556},
                    DateCase{"NewYearMidnight", "010120240000", 45292.0},
                    DateCase{"TrailingCharactersIgnored", "26102024115987xyz", 45591.4993055556},
                    // Month 13 carries into January of the next year.
                    DateCase{"MonthCarries", "011320230000", 45292.0},
                    // Only day, month and year present: hour and minute count as 0.
                    DateCase{"ShortText", "01012024", 45292.0}),
    [](const testing::TestParamInfo<DateCase>& p) { return std::string(p.param.name); });

// Counterpart of the MonthCarries case: a carry is accepted only while the resulting date can
// still be represented.
TEST(ParseHeaderDateTest, FailsWhenTheDateIsOutOfRange) {
  // Month 13 of year 9999 would fall in year 10000.
  EXPECT_FALSE(ParseHeaderDate("011399990000").ok());
}

class PackageFileTest : public testing::Test {
 protected:
  std::string Write(const std::string& bytes) {
    const std::string path = dir_ / "volume";
    WriteFileBytes(path, bytes);
    return path;
  }
  TempDir dir_;
};

// The trailer is a 4-byte integer, an 8-byte double and the signature, found by counting back from
// the given size. With 11 image bytes in front it starts at offset 11.
TEST_F(PackageFileTest, ReadsTrailerFromTheLast37Bytes) {
  std::string bytes = "image bytes";
  EncodeInt32(12, bytes);
  EncodeDouble(45644.5, bytes);
  bytes += PackageSignature;
  auto file = OpenOrDie(Write(bytes));
  Result<PackageTrailer> trailer = ReadPackageTrailer(*file, bytes.size());
  ASSERT_TRUE(trailer.ok());
  EXPECT_EQ(trailer->position_or_length, 12);
  EXPECT_EQ(trailer->stamp, 45644.5);
  EXPECT_EQ(trailer->signature, PackageSignature);
}

TEST_F(PackageFileTest, TrailerOfAShortVolumeFails) {
  // One byte less than a trailer needs.
  auto file = OpenOrDie(Write(std::string(36, 'x')));
  EXPECT_FALSE(ReadPackageTrailer(*file, 36).ok());
  // A length claimed beyond the file's real end is a short read, not garbage.
  EXPECT_FALSE(ReadPackageTrailer(*file, 40).ok());
}

TEST_F(PackageFileTest, ReadsHeaderBlockAndDecodesText) {
  std::string bytes = "IMG";
  EncodeDouble(45644.5, bytes);
  // The accented letter is one byte on disk and two in the decoded UTF-8, so stored and decoded
  // lengths differ.
  const std::string text = "Sistema|C:\\Programa|1|0|Canci\xF3n.txt,261020241159";
  EncodeInt32(static_cast<int32_t>(text.size()), bytes);
  bytes += text;
  bytes += "record bytes";
  auto file = OpenOrDie(Write(bytes));
  HeaderBlockField failed = HeaderBlockField::kStamp;
  Result<HeaderBlock> block = ReadHeaderBlock(*file, bytes.size(), 4, failed);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block->stamp, 45644.5);
  EXPECT_EQ(block->text, "Sistema|C:\\Programa|1|0|Canción.txt,261020241159");
  // Reckoned from the stored length: 4 + 12 for stamp and length + 48 text bytes = 64. Using the
  // 49 bytes of the decoded text would land one byte inside the first record.
  EXPECT_EQ(block->first_record_pos, static_cast<int32_t>(4 + 12 + text.size()));
}

TEST_F(PackageFileTest, EmptyHeaderTextIsAllowed) {
  std::string bytes;
  EncodeDouble(1.0, bytes);
  EncodeInt32(0, bytes);
  auto file = OpenOrDie(Write(bytes));
  HeaderBlockField failed = HeaderBlockField::kStamp;
  Result<HeaderBlock> block = ReadHeaderBlock(*file, bytes.size(), 1, failed);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block->text, "");
  // The block fills the 12-byte file, so position 13 lies just past its end. A package with
  // nothing behind the header block still reads.
  EXPECT_EQ(block->first_record_pos, 13);
}

// A header block "IMG" + stamp + text length + "abcd", 19 bytes, read at position `p` of a
// package that ends `cut` bytes before the file does (a signature behind it).
struct BadHeaderCase {
  const char* name;
  int32_t p;
  // The length written into the block; the text behind it stays "abcd", so only 4 is truthful.
  int32_t text_length;
  uint64_t cut;
  HeaderBlockField failed;
};

// PackageFileTest already derives from testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class BadHeaderBlockTest : public PackageFileTest,
                           public testing::WithParamInterface<BadHeaderCase> {};

TEST_P(BadHeaderBlockTest, FailsCleanlyAndNamesThePart) {
  std::string bytes = "IMG";
  EncodeDouble(1.0, bytes);
  EncodeInt32(GetParam().text_length, bytes);
  bytes += "abcd";
  auto file = OpenOrDie(Write(bytes));
  // Starts as a part that none of the cases expects, so the final comparison shows that the reader
  // set it.
  HeaderBlockField failed = HeaderBlockField::kFirstRecordPosition;
  EXPECT_FALSE(ReadHeaderBlock(*file, bytes.size() - GetParam().cut, GetParam().p, failed).ok());
  EXPECT_EQ(failed, GetParam().failed);
}

using enum HeaderBlockField;
// The block starts at offset 3 and the file has 19 bytes. Position 16 leaves 4 bytes for the
// 8-byte stamp. Position 10 leaves room for a stamp at offsets 9 to 16 but only 2 bytes for the
// length. From position 4 the text starts at offset 15, so a length of 5 ends at 20, past the
// file, and a length of 4 with a cut of 1 ends at 19 in a package of 18.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeaderBlockTest,
    testing::Values(BadHeaderCase{"PositionZero", 0, 4, 0, kStamp},
                    BadHeaderCase{"NegativePosition", -5, 4, 0, kStamp},
                    BadHeaderCase{"PositionPastEnd", 100, 4, 0, kStamp},
                    BadHeaderCase{"StampCutShort", 16, 4, 0, kStamp},
                    BadHeaderCase{"LengthCutShort", 10, 4, 0, kTextLength},
                    BadHeaderCase{"NegativeTextLength", 4, -1, 0, kTextSize},
                    BadHeaderCase{"TextOneBytePastEnd", 4, 5, 0, kText},
                    // The text may not reach into what follows the package.
                    BadHeaderCase{"TextIntoSignature", 4, 4, 1, kText},
                    // A hostile length must fail before anything of its size is allocated.
                    BadHeaderCase{"HugeTextLength", 4, 0x7FFFFFFF, 0, kText}),
    [](const testing::TestParamInfo<BadHeaderCase>& p) { return std::string(p.param.name); });

// A block near the 2 GiB mark whose text would end the first record's position past 32 bits. The
// file is sparse: only its last bytes are written.
TEST_F(PackageFileTest, FirstRecordPositionPast32BitsNamesThatPart) {
  // The first record would be at p + 12 + 16, which is INT32_MAX + 8. A text of 8 bytes would
  // still fit exactly.
  const int32_t p = INT32_MAX - 20;
  std::string block;
  EncodeDouble(1.0, block);
  EncodeInt32(16, block);
  block += std::string(16, 't');
  // The file must exist beforehand, because opening a stream with both in and out does not create
  // one.
  const std::string path = Write("");
  {
    // The inner scope closes the stream, so the bytes are flushed before the file is opened for
    // reading.
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(p - 1);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(out.good());
  }
  auto file = OpenOrDie(path);
  HeaderBlockField failed = HeaderBlockField::kStamp;
  // The size given ends exactly with the text, so stamp, length and text are all within bounds and
  // only the position can fail.
  EXPECT_FALSE(ReadHeaderBlock(*file, static_cast<uint64_t>(p) - 1 + block.size(), p, failed).ok());
  EXPECT_EQ(failed, HeaderBlockField::kFirstRecordPosition);
}

// The header text as the writer makes it is the header text start-up and the inspector take
// apart: every field, the previous version's name without its spaces, a date to the minute.
TEST(HeaderTextTest, WhatIsEncodedIsParsedBack) {
  const DateTime first = MakeDateTime(2024, 10, 26, 11, 59).value();
  const DateTime second = MakeDateTime(2025, 1, 2, 3, 4).value();
  // The entry count, "2" in the text, is not passed in but comes from the list. The spaces around
  // the previous name are written as given and dropped only by ParseSystemField.
  const std::string text = EncodeHeaderText("Nómina", " Vieja ", "C:\\Nomina", "1",
                                            {{"nomina.exe", first}, {"Ayuda.chm", second}});
  EXPECT_EQ(text, "Nómina, Vieja |C:\\Nomina|2|1|nomina.exe,261020241159|Ayuda.chm,020120250304");
  // The fields are views into `text`, which must outlive them.
  const std::vector<std::string_view> fields = SplitHeaderFields(text);
  ASSERT_EQ(fields.size(), kFirstEntryField + 2);
  const SystemField system = ParseSystemField(fields[0]);
  EXPECT_EQ(system.system_name, "Nómina");
  EXPECT_EQ(system.previous_settings_name, "Vieja");
  EXPECT_EQ(fields[1], "C:\\Nomina");
  EXPECT_EQ(fields[2], "2");
  EXPECT_EQ(fields[3], "1");
  const EntryField entry = ParseEntryField(fields[kFirstEntryField + 1]);
  EXPECT_EQ(entry.name, "Ayuda.chm");
  ASSERT_TRUE(entry.date_text.has_value());
  EXPECT_EQ(ParseHeaderDate(*entry.date_text).value(), second);

  // No comma: a system without a previous version, an entry without a date. A date is the text
  // after the first comma, whatever follows.
  EXPECT_EQ(ParseSystemField("Nomina").previous_settings_name, "");
  EXPECT_FALSE(ParseEntryField("a.exe").date_text.has_value());
  EXPECT_EQ(ParseEntryField("a,b,c").date_text, "b,c");
  // Empty text still yields one field, so fields[0] exists even then.
  EXPECT_EQ(SplitHeaderFields("").size(), 1u);
}

// One record header decoded from `bytes`, `room` bytes before the trailer.
struct RecordCase {
  const char* name;
  std::string bytes;
  int64_t room;  // -1: the bytes' size
  NameCheck check;
  int fail_read;  // the read that fails, counted from 1; 0: none
  RecordFault fault;
  int reads;  // the reads made
};

class RecordHeaderTest : public testing::TestWithParam<RecordCase> {};

std::string RecordBytes(int32_t name_length, std::string_view name, int32_t data_length) {
  return EncodeRecordHeader(name_length, name, data_length);
}

TEST_P(RecordHeaderTest, DecodesOrNamesTheFault) {
  const RecordCase& c = GetParam();
  size_t at = 0;
  int reads = 0;
  RecordHeaderFields fields;
  const RecordFault fault = DecodeRecordHeader(
      c.room < 0 ? static_cast<int64_t>(c.bytes.size()) : c.room,
      [&](std::span<std::byte> buffer) {
        // The failing call is counted too. As the count is already 1 on the first call, a
        // fail_read of 0 never matches.
        if (++reads == c.fail_read || at + buffer.size() > c.bytes.size()) return false;
        std::memcpy(buffer.data(), c.bytes.data() + at, buffer.size());
        at += buffer.size();
        return true;
      },
      fields, c.check);
  EXPECT_EQ(fault, c.fault);
  EXPECT_EQ(reads, c.reads);
  if (c.fault == RecordFault::kNone) {
    EXPECT_EQ(fields.name_length, static_cast<int32_t>(fields.name_bytes.size()));
    // A sound header is the name plus two 4-byte lengths: 12 + 8 = 20 bytes.
    EXPECT_EQ(RecordHeaderSize(fields.name_length), static_cast<int64_t>(c.bytes.size()));
    EXPECT_EQ(fields.name_bytes, c.bytes.substr(4, fields.name_bytes.size()));
    EXPECT_EQ(fields.data_length, 77);
  }
}

using enum RecordFault;
// The read count shows how far decoding got: name length, name, data length. The smallest header,
// with a one-byte name, takes 9 bytes, so a room of 8 fails before any read. The zero-length case
// adds "data" to get past that check and reach the one on the length. A 12-byte name needs 20
// bytes, so a room of 19 is refused after the first read, before the name is fetched.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordHeaderTest,
    testing::Values(
        RecordCase{"Sound", RecordBytes(12, "a.txt.BAK.gz", 77), -1, NameCheck::kSafe, 0, kNone, 3},
        RecordCase{"NoRoomForTheSmallest", RecordBytes(1, "a", 0), 8, NameCheck::kNone, 0, kNoRoom,
                   0},
        RecordCase{"NameLengthZero", RecordBytes(0, "", 0) + "data", -1, NameCheck::kNone, 0,
                   kNameLength, 1},
        RecordCase{"NameLength256", RecordBytes(256, std::string(256, 'a'), 0), -1,
                   NameCheck::kNone, 0, kNameLength, 1},
        RecordCase{"NameBeyondTheTrailer", RecordBytes(12, "a.txt.BAK.gz", 77), 19,
                   NameCheck::kNone, 0, kNoRoom, 1},
        RecordCase{"NegativeDataLength", RecordBytes(12, "a.txt.BAK.gz", -1), -1, NameCheck::kNone,
                   0, kDataLength, 3},
        // An unsafe name stops the decoding only when asked; then the data length is not read.
        RecordCase{"UnsafeNameChecked", RecordBytes(12, "../x.BAK.gz!", 77), -1, NameCheck::kSafe,
                   0, kUnsafeName, 2},
        RecordCase{"UnsafeNameUnchecked", RecordBytes(12, "../x.BAK.gz!", 77), -1, NameCheck::kNone,
                   0, kNone, 3},
        RecordCase{"NameUnread", RecordBytes(12, "a.txt.BAK.gz", 77), -1, NameCheck::kNone, 2,
                   kUnread, 2},
        RecordCase{"DataLengthUnread", RecordBytes(12, "a.txt.BAK.gz", 77), -1, NameCheck::kNone, 3,
                   kUnread, 3}),
    [](const testing::TestParamInfo<RecordCase>& p) { return std::string(p.param.name); });

// Only the .EXE ending is dropped; another extension stays in the base. The volume number follows
// without separator or padding, so 12 after "upd.2007" gives "upd.200712.bak".
TEST(VolumePathTest, ContinuationVolumesAreNamedAfterTheProgramWithoutExe) {
  EXPECT_EQ(ContinuationVolumePath(VolumeBasePath("/d/UPD.EXE"), 1), "/d/UPD1.bak");
  EXPECT_EQ(ContinuationVolumePath(VolumeBasePath("/d/upd.2007"), 12), "/d/upd.200712.bak");
}

}  // namespace
}  // namespace actualiza
