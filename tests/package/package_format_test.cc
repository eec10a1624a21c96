#include "package/package_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/temp_dir.h"

namespace actualiza {
namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::unique_ptr<File> OpenOrDie(const std::string& path) {
  Result<std::unique_ptr<File>> file = SystemFileSystem().OpenRead(path);
  EXPECT_TRUE(file.ok());
  return file.ok() ? std::move(*file) : nullptr;
}

TEST(EncodingTest, StampBytesAreTheDocumentedValue) {
  const std::string bytes = Bytes({0x9C, 0x4C, 0x52, 0xED, 0x91, 0x49, 0xE6, 0x40});
  const double value = DecodeDouble(reinterpret_cast<const std::byte*>(bytes.data()));
  EXPECT_NEAR(value, 45644.5602199074, 1e-9);
  EXPECT_EQ(FormatGeneralDate(value), "18/12/2024 13:26:43");
  std::string encoded;
  EncodeDouble(value, encoded);
  EXPECT_EQ(encoded, bytes);
}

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
  auto file = OpenOrDie(Write(std::string(36, 'x')));
  EXPECT_FALSE(ReadPackageTrailer(*file, 36).ok());
  // A length claimed beyond the file's real end is a short read, not garbage.
  EXPECT_FALSE(ReadPackageTrailer(*file, 40).ok());
}

TEST_F(PackageFileTest, ReadsHeaderBlockAndDecodesText) {
  std::string bytes = "IMG";
  EncodeDouble(45644.5, bytes);
  const std::string text = "Sistema|C:\\Programa|1|0|Canci\xF3n.txt,261020241159";
  EncodeInt32(static_cast<int32_t>(text.size()), bytes);
  bytes += text;
  bytes += "record bytes";
  auto file = OpenOrDie(Write(bytes));
  Result<HeaderBlock> block = ReadHeaderBlock(*file, 4);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block->stamp, 45644.5);
  EXPECT_EQ(block->text, "Sistema|C:\\Programa|1|0|Canción.txt,261020241159");
  EXPECT_EQ(block->first_record_pos, static_cast<int32_t>(4 + 12 + text.size()));
}

TEST_F(PackageFileTest, EmptyHeaderTextIsAllowed) {
  std::string bytes;
  EncodeDouble(1.0, bytes);
  EncodeInt32(0, bytes);
  auto file = OpenOrDie(Write(bytes));
  Result<HeaderBlock> block = ReadHeaderBlock(*file, 1);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block->text, "");
  EXPECT_EQ(block->first_record_pos, 13);
}

struct BadHeaderCase {
  const char* name;
  int32_t p;
  int32_t text_length;
};

class BadHeaderBlockTest : public PackageFileTest,
                           public testing::WithParamInterface<BadHeaderCase> {};

TEST_P(BadHeaderBlockTest, FailsCleanly) {
  std::string bytes = "IMG";
  EncodeDouble(1.0, bytes);
  EncodeInt32(GetParam().text_length, bytes);
  bytes += "abcd";
  auto file = OpenOrDie(Write(bytes));
  EXPECT_FALSE(ReadHeaderBlock(*file, GetParam().p).ok());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeaderBlockTest,
    testing::Values(BadHeaderCase{"PositionZero", 0, 4}, BadHeaderCase{"NegativePosition", -5, 4},
                    BadHeaderCase{"PositionPastEnd", 100, 4},
                    BadHeaderCase{"FixedPartCutShort", 16, 4},
                    BadHeaderCase{"NegativeTextLength", 4, -1},
                    BadHeaderCase{"TextOneBytePastEnd", 4, 5},
                    // A hostile length must fail before anything of its size is allocated.
                    BadHeaderCase{"HugeTextLength", 4, 0x7FFFFFFF}),
    [](const testing::TestParamInfo<BadHeaderCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
