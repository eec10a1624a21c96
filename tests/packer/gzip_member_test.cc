#include "gzip_member.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <span>
#include <string>

#include "package/little_endian.h"
#include "package/piece_index.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

const std::string kFixedHeader("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x0B", 10);

class GzipLevelTest : public testing::TestWithParam<int> {};

TEST_P(GzipLevelTest, FixedHeaderAtEveryLevelAndRoundTrip) {
  std::string content;
  for (int i = 0; i < 5000; ++i) content += "línea " + std::to_string(i * 7919 % 1000) + "\r\n";
  Result<std::string> member = GzipBytes(content, GetParam());
  ASSERT_TRUE(member.ok());
  EXPECT_EQ(member->substr(0, 10), kFixedHeader);
  Result<std::string> back = GunzipBytes(*member);
  ASSERT_TRUE(back.ok()) << back.error().description;
  EXPECT_EQ(*back, content);
}

INSTANTIATE_TEST_SUITE_P(Levels, GzipLevelTest, testing::Values(0, 1, 6, 9));

TEST(GzipTest, EmptyContentIsAWholeMember) {
  Result<std::string> member = GzipBytes("");
  ASSERT_TRUE(member.ok());
  EXPECT_EQ(member->size(), 20u);  // header, an empty deflate block, CRC-32 and length
  EXPECT_EQ(*GunzipBytes(*member), "");
}

struct BadMemberCase {
  const char* name;
  std::string (*damage)(std::string member);
};

class GzipVerifierTest : public testing::TestWithParam<BadMemberCase> {};

TEST_P(GzipVerifierTest, RejectsDamage) {
  const std::string member = *GzipBytes("contenido del archivo, repetido, repetido, repetido");
  // Fed in small pieces, as inspection reads record data across volumes.
  GzipVerifier verifier;
  const std::string damaged = GetParam().damage(member);
  for (size_t at = 0; at < damaged.size(); at += 7) verifier.Feed(damaged.substr(at, 7));
  EXPECT_NE(verifier.Finish(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GzipVerifierTest,
    testing::Values(
        BadMemberCase{"CrcChanged",
                      [](std::string m) {
                        m[m.size() - 6] ^= 0x10;
                        return m;
                      }},
        BadMemberCase{"LengthChanged",
                      [](std::string m) {
                        m[m.size() - 3] ^= 0x01;
                        return m;
                      }},
        BadMemberCase{"Truncated", [](std::string m) { return m.substr(0, m.size() - 1); }},
        BadMemberCase{"TrailingByte", [](std::string m) { return m + "x"; }},
        BadMemberCase{"NotGzip", [](std::string) { return std::string("PK\x03\x04 zip"); }},
        BadMemberCase{"Empty", [](std::string) { return std::string(); }}),
    [](const testing::TestParamInfo<BadMemberCase>& p) { return std::string(p.param.name); });

// Content that compresses, in lines that differ.
std::string Lines(size_t size) {
  std::string text;
  for (uint64_t i = 0; text.size() < size; ++i) {
    text += "registro " + std::to_string(i * 7919 % 100003) + ";cliente;saldo\r\n";
  }
  text.resize(size);
  return text;
}

// The piece index of `member`, whose header has FLG 04 and its extra field right after.
PieceIndex IndexOf(const std::string& member) {
  const size_t extra_length = static_cast<size_t>(ReadLittle(member, 10, 2));
  return FindPieceIndex(std::as_bytes(std::span(member).subspan(12, extra_length)));
}

// Inflates the raw deflate data `piece` on its own, without what came before it.
std::string InflateAlone(std::string_view piece) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
  std::string out(size_t{8} << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
  stream.avail_in = static_cast<uInt>(piece.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_SYNC_FLUSH);
  EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << rc;
  EXPECT_EQ(stream.avail_in, 0u);
  out.resize(out.size() - stream.avail_out);
  inflateEnd(&stream);
  return out;
}

TEST(GzipPiecesTest, LargeContentIsCutWhereEachPieceInflatesAlone) {
  const std::string content = Lines(10'000'123);
  Result<std::string> member = GzipBytes(content, kDefaultLevel);
  ASSERT_TRUE(member.ok());
  EXPECT_EQ(member->substr(0, 10), std::string("\x1F\x8B\x08\x04\0\0\0\0\0\x0B", 10));
  const PieceIndex index = IndexOf(*member);
  ASSERT_EQ(index.kind, PieceIndexKind::kValid);
  ASSERT_EQ(index.pieces.size(), 5u);  // 2 MiB each, the last one shorter
  const size_t data_start = 12 + static_cast<size_t>(ReadLittle(*member, 10, 2));
  const size_t data_end = member->size() - 8;
  for (size_t i = 0; i < index.pieces.size(); ++i) {
    SCOPED_TRACE("piece " + std::to_string(i));
    const MemberPiece& piece = index.pieces[i];
    EXPECT_EQ(piece.content_offset, i * (size_t{2} << 20));
    const size_t end =
        i + 1 < index.pieces.size() ? data_start + index.pieces[i + 1].compressed_offset : data_end;
    const size_t content_end =
        i + 1 < index.pieces.size() ? index.pieces[i + 1].content_offset : content.size();
    const std::string alone = InflateAlone(std::string_view(*member).substr(
        data_start + piece.compressed_offset, end - data_start - piece.compressed_offset));
    EXPECT_TRUE(alone == content.substr(piece.content_offset, content_end - piece.content_offset));
    EXPECT_EQ(piece.crc, crc32(0, reinterpret_cast<const Bytef*>(alone.data()),
                               static_cast<uInt>(alone.size())));
  }
  // One ordinary member for any reader.
  Result<std::string> back = GunzipBytes(*member);
  ASSERT_TRUE(back.ok()) << back.error().description;
  EXPECT_TRUE(*back == content);
  // Small content, or content of unknown length, stays one piece with the fixed header.
  EXPECT_EQ(GzipBytes(content.substr(0, (size_t{4} << 20) - 1))->substr(0, 10), kFixedHeader);
}

TEST(GzipPiecesTest, GzipToolsAcceptTheMember) {
  if (std::system("gzip --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gzip here";
  TempDir dir;
  const std::string content = Lines(5'000'000);
  const std::string path = dir.path() + "/pieces.gz";
  {
    std::ofstream out(path, std::ios::binary);
    out << *GzipBytes(content, kDefaultLevel, PieceOptions{1, 1 << 20});
  }
  ASSERT_EQ(IndexOf(*GzipBytes(content, kDefaultLevel, PieceOptions{1, 1 << 20})).pieces.size(),
            5u);
  EXPECT_EQ(std::system(("gzip -t '" + path + "'").c_str()), 0);
  ASSERT_EQ(std::system(("zcat '" + path + "' > '" + path + ".out'").c_str()), 0);
  std::ifstream in(path + ".out", std::ios::binary);
  const std::string unpacked((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  EXPECT_TRUE(unpacked == content);
}

}  // namespace
}  // namespace actualiza
