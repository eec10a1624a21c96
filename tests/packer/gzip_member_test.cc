#include "gzip_member.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace actualiza
