#include "package/publisher_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/sha256.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

std::string Digest(std::string_view text) {
  Sha256 hash;
  hash.Update(std::as_bytes(std::span<const char>(text.data(), text.size())));
  return Sha256Hex(*hash.Finish());
}

// Known answers of FIPS 180-4, through the system's library on each platform.
TEST(Sha256Test, KnownAnswers) {
  EXPECT_EQ(Digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

Sha256Digest Filled(int value) {
  Sha256Digest digest;
  digest.fill(std::byte(value));
  return digest;
}

std::string Little(uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string Field(uint16_t tag, const std::string& value) {
  return Little(tag, 2) + Little(static_cast<uint32_t>(value.size()), 4) + value;
}

// A block around `body`, with the body length and version as given.
std::string Block(const std::string& body, uint32_t version = 1,
                  std::optional<uint32_t> length = std::nullopt) {
  return body + Little(length.value_or(static_cast<uint32_t>(body.size())), 4) +
         Little(version, 2) + std::string(kPublisherMark);
}

std::string DigestBytes(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += std::string(32, static_cast<char>(i + 1));
  return out;
}

// The start of a PNG file of the given size: what the block's check reads.
std::string PngHead(uint32_t width, uint32_t height) {
  auto big = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                       static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
  };
  return std::string("\x89PNG\r\n\x1A\n") + std::string("\0\0\0\x0DIHDR", 8) + big(width) +
         big(height) + std::string("\x08\x06\0\0\0", 5) + "crc.";
}

struct BlockCase {
  const char* name;
  // The bytes between the program image and the header block.
  std::string before_header;
  PublisherBlockLookup::Kind kind;
  size_t digests = 0;
};

class PublisherBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PublisherBlockTest, IsFoundBeforeTheHeader) {
  const BlockCase& c = GetParam();
  TempDir dir;
  const std::string image = "programa" + c.before_header;
  WriteFileBytes(dir / "v0", image + "CABECERA");
  auto file = SystemFileSystem().OpenRead(dir / "v0");
  ASSERT_TRUE(file.ok());
  Result<PublisherBlockLookup> lookup =
      ReadPublisherBlock(**file, static_cast<int32_t>(image.size()) + 1);
  ASSERT_TRUE(lookup.ok());
  EXPECT_EQ(lookup->kind, c.kind) << lookup->problem;
  if (c.kind == PublisherBlockLookup::Kind::kPresent) {
    ASSERT_EQ(lookup->block.volume_digests.size(), c.digests);
    for (size_t i = 0; i < c.digests; ++i) {
      EXPECT_EQ(lookup->block.volume_digests[i], Filled(static_cast<int>(i) + 1));
    }
    EXPECT_EQ(lookup->block.size, c.before_header.size());
  }
  if (c.kind == PublisherBlockLookup::Kind::kDamaged) {
    EXPECT_FALSE(lookup->problem.empty());
  }
}

using Kind = PublisherBlockLookup::Kind;
INSTANTIATE_TEST_SUITE_P(
    Layouts, PublisherBlockTest,
    ::testing::Values(
        BlockCase{"NoBlock", "", Kind::kAbsent},
        BlockCase{"MarkInOtherCase", Block("", 1).substr(0, 6) + "datos del publicador",
                  Kind::kAbsent},
        BlockCase{"TwoDigests", Block(Field(1, DigestBytes(2))), Kind::kPresent, 2},
        BlockCase{"EmptyBody", Block(""), Kind::kPresent, 0},
        BlockCase{"UnknownFieldsPassedOver",
                  Block(Field(7, "otra cosa") + Field(1, DigestBytes(1)) + Field(9, "")),
                  Kind::kPresent, 1},
        BlockCase{"OtherVersion", Block(Field(1, DigestBytes(1)), 2), Kind::kDamaged},
        // No writer made a version 0; a reader that took it would run a layout it cannot read.
        BlockCase{"VersionZero", Block(Field(1, DigestBytes(1)), 0), Kind::kDamaged},
        BlockCase{"LengthBeyondTheImage", Block("", 1, 1000), Kind::kDamaged},
        BlockCase{"LengthBeyondTheBound", Block("", 1, 0xFFFFFFFF), Kind::kDamaged},
        BlockCase{"FieldPastTheBody", Block(Field(1, DigestBytes(1)).substr(0, 20)),
                  Kind::kDamaged},
        BlockCase{"FieldHeaderCut", Block(std::string("\x01\x00\x00", 3)), Kind::kDamaged},
        BlockCase{"PartDigest", Block(Field(1, std::string(33, 'x'))), Kind::kDamaged},
        BlockCase{"DigestsTwice", Block(Field(1, DigestBytes(1)) + Field(1, DigestBytes(1))),
                  Kind::kDamaged},
        BlockCase{"AddressAndLogo",
                  Block(Field(1, DigestBytes(1)) + Field(2, "https://www.ejemplo.es/") +
                        Field(3, PngHead(64, 54))),
                  Kind::kPresent, 1},
        BlockCase{"AddressWithoutDigests", Block(Field(2, "http://ejemplo.es")), Kind::kPresent,
                  0},
        BlockCase{"AddressTwice",
                  Block(Field(2, "http://ejemplo.es") + Field(2, "http://ejemplo.es")),
                  Kind::kDamaged},
        BlockCase{"AddressOfAnotherScheme", Block(Field(2, "file:///etc/passwd")),
                  Kind::kDamaged},
        BlockCase{"AddressEmpty", Block(Field(2, "")), Kind::kDamaged},
        BlockCase{"LogoNotPng", Block(Field(3, "GIF89a" + std::string(30, '\0'))),
                  Kind::kDamaged},
        BlockCase{"LogoTooWide", Block(Field(3, PngHead(4096, 10))), Kind::kDamaged},
        BlockCase{"LogoTooLong",
                  Block(Field(3, PngHead(10, 10) + std::string(kMaxPublisherLogo, 'x'))),
                  Kind::kDamaged}),
    [](const auto& p) { return std::string(p.param.name); });

// Reads a block written right after a program image of two bytes.
Result<PublisherBlockLookup> ReadBack(const std::string& bytes) {
  TempDir dir;
  WriteFileBytes(dir / "v0", "MZ" + bytes + "cabecera");
  auto file = SystemFileSystem().OpenRead(dir / "v0");
  if (!file.ok()) return file.error();
  return ReadPublisherBlock(**file, static_cast<int32_t>(2 + bytes.size()) + 1);
}

TEST(PublisherBlockEncodingTest, ReadsBackAtItsPlannedSize) {
  PublisherBlock block;
  block.volume_digests = {Filled(1), Filled(2), Filled(3)};
  const std::string bytes = EncodePublisherBlock(block);
  EXPECT_EQ(bytes.size(), PublisherBlockSize(block, 3));
  // Without the publisher's address and logo the block is laid out as the first writers laid it
  // out: the digests field alone.
  EXPECT_EQ(bytes.size(), 6 + 3 * 32 + kPublisherFooterSize);
  const Result<PublisherBlockLookup> lookup = ReadBack(bytes);
  ASSERT_TRUE(lookup.ok());
  ASSERT_EQ(lookup->kind, PublisherBlockLookup::Kind::kPresent) << lookup->problem;
  EXPECT_EQ(lookup->block.volume_digests, block.volume_digests);
  EXPECT_EQ(lookup->block.size, bytes.size());
}

TEST(PublisherBlockEncodingTest, CarriesTheAddressAndLogo) {
  PublisherBlock block;
  block.volume_digests = {Filled(7)};
  block.web_address = "https://www.ejemplo.es/soporte";
  block.logo = PngHead(32, 32) + "resto";
  const std::string bytes = EncodePublisherBlock(block);
  EXPECT_EQ(bytes.size(), PublisherBlockSize(block, 1));
  const Result<PublisherBlockLookup> lookup = ReadBack(bytes);
  ASSERT_TRUE(lookup.ok());
  ASSERT_EQ(lookup->kind, PublisherBlockLookup::Kind::kPresent) << lookup->problem;
  EXPECT_EQ(lookup->block.volume_digests, block.volume_digests);
  EXPECT_EQ(lookup->block.web_address, block.web_address);
  EXPECT_EQ(lookup->block.logo, block.logo);
}

struct AddressCase {
  const char* name;
  std::string address;
  bool valid;
};

class PublisherAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PublisherAddressTest, OnlyPlainWebAddressesPass) {
  const std::string problem = CheckPublisherAddress(GetParam().address);
  EXPECT_EQ(problem.empty(), GetParam().valid) << problem;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, PublisherAddressTest,
    ::testing::Values(AddressCase{"Https", "https://www.ejemplo.es", true},
                      AddressCase{"HttpWithPortAndPath", "HTTP://ejemplo.es:8080/a/b?c=d#e", true},
                      AddressCase{"NoScheme", "www.ejemplo.es", false},
                      AddressCase{"OtherScheme", "javascript:alert(1)", false},
                      AddressCase{"FileScheme", "file://servidor/c$", false},
                      AddressCase{"NoHost", "https:///ruta", false},
                      AddressCase{"UserInHost", "https://usuario@ejemplo.es", false},
                      AddressCase{"BadPort", "https://ejemplo.es:80a/", false},
                      AddressCase{"Space", "https://ejemplo.es/a b", false},
                      AddressCase{"Quote", "https://ejemplo.es/\"x", false},
                      AddressCase{"Backslash", "https://ejemplo.es/a\\b", false},
                      AddressCase{"AngleBracket", "https://ejemplo.es/<b>", false},
                      AddressCase{"Apostrophe", "https://ejemplo.es/a'b", false},
                      AddressCase{"Backquote", "https://ejemplo.es/a`b", false},
                      AddressCase{"ControlCharacter", "https://ejemplo.es/\r\n", false},
                      AddressCase{"NotAscii", "https://ejemplo.es/\xc3\xb1", false},
                      AddressCase{"AtTheBound", "https://e.es/" + std::string(187, 'a'), true},
                      AddressCase{"PastTheBound", "https://e.es/" + std::string(188, 'a'),
                                  false}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
