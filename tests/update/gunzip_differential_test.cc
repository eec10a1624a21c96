// Both inflaters must agree on every member: the same ones accepted with the same output, the
// same ones refused. The members are random, sound and damaged, with every kind of header.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "support/create_file.h"
#include "support/temp_dir.h"
#include "update/gunzip.h"

namespace actualiza {
namespace {

std::string Deflate(const std::string& content, int level, const gz_header& header_in) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header header = header_in;
  EXPECT_EQ(deflateSetHeader(&s, &header), Z_OK);
  std::string out(deflateBound(&s, static_cast<uLong>(content.size())) + 1024, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  s.avail_in = static_cast<uInt>(content.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(out.size() - s.avail_out);
  deflateEnd(&s);
  return out;
}

// The member inflated with `inflater` into a new file at `out`, in pieces as large as the package
// reader hands over; the output's bytes, or the error text.
struct Inflated {
  std::optional<std::string> error;
  std::string output;
};
Inflated Inflate(Inflater inflater, const std::string& member, const std::string& out) {
  constexpr size_t kPiece = 256 * 1024;
  Result<std::unique_ptr<File>> created = CreateFileAt(SystemFileSystem(), out);
  EXPECT_TRUE(created.ok());
  if (!created.ok()) return {"no se pudo crear la salida", {}};
  GunzipWriter writer(std::move(*created), inflater);
  for (size_t at = 0; at < member.size(); at += kPiece) {
    const size_t n = std::min(kPiece, member.size() - at);
    EXPECT_TRUE(writer.Write(std::as_bytes(std::span(member.data() + at, n))).ok());
  }
  Inflated inflated{writer.Finish(), {}};
  EXPECT_TRUE(writer.Close().ok());
  if (!inflated.error) inflated.output = ReadFileBytes(out);
  std::filesystem::remove(out);
  return inflated;
}

// Content of a random kind and size: repetitive text, noise, runs, or a mixture.
std::string RandomContent(std::mt19937& random) {
  const size_t size = std::uniform_int_distribution<size_t>(0, 3)(random) == 0
                          ? std::uniform_int_distribution<size_t>(0, 40)(random)
                          : std::uniform_int_distribution<size_t>(0, 700000)(random);
  std::string content(size, '\0');
  const int kind = std::uniform_int_distribution<int>(0, 3)(random);
  for (size_t i = 0; i < size; ++i) {
    switch (kind) {
      case 0:
        content[i] = "abcde fghij\r\n"[random() % 13];
        break;
      case 1:
        content[i] = static_cast<char>(random());
        break;
      case 2:
        content[i] = static_cast<char>((i / 1000) & 0xFF);
        break;
      default:
        content[i] = (i / 4096) % 2 ? static_cast<char>(random()) : 'x';
        break;
    }
  }
  return content;
}

std::string RandomMember(std::mt19937& random) {
  std::string name, comment, extra;
  gz_header header{};
  header.os = static_cast<int>(random() % 256);
  header.time = static_cast<uLong>(random());
  if (random() % 3 == 0) {
    name = "nombre" + std::to_string(random() % 1000) + ".txt";
    header.name = reinterpret_cast<Bytef*>(name.data());
  }
  if (random() % 3 == 0) {
    comment = std::string(random() % 2 ? 20 : 300000, 'c');
    header.comment = reinterpret_cast<Bytef*>(comment.data());
  }
  if (random() % 3 == 0) {
    extra = std::string(random() % 2 ? 10 : 60000, 'e');
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
  }
  header.hcrc = random() % 3 == 0 ? 1 : 0;
  const int level = static_cast<int>(random() % 10);
  return Deflate(RandomContent(random), level, header);
}

// A member damaged in one of the ways packages get damaged: a changed byte, bits of the flags,
// a cut, bytes added, or nothing at all.
std::string Damage(std::string member, std::mt19937& random) {
  if (member.empty()) return member;
  switch (random() % 6) {
    case 0:
      member[random() % member.size()] ^= static_cast<char>(1 + random() % 255);
      break;
    case 1:
      member[member.size() - 1 - random() % std::min<size_t>(8, member.size())] ^= 0x10;
      break;
    case 2:
      if (member.size() > 3) member[3] |= static_cast<char>(0x20 << (random() % 3));
      break;
    case 3:
      member.resize(random() % member.size());
      break;
    case 4:
      member += std::string(1 + random() % 16, static_cast<char>(random()));
      break;
    default:
      break;
  }
  return member;
}

TEST(GunzipDifferentialTest, InflatersAgreeOnSoundAndDamagedMembers) {
  if (!InflaterAvailable(Inflater::kIsal)) GTEST_SKIP() << "this build has only zlib";
  TempDir dir;
  const std::string out = dir / "a.bin.BAK";
  std::mt19937 random(20241218);
  int accepted = 0;
  int refused = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string member = RandomMember(random);
    const std::string file = i % 4 == 0 ? member : Damage(member, random);

    const Inflated by_zlib = Inflate(Inflater::kZlib, file, out);
    const Inflated by_isal = Inflate(Inflater::kIsal, file, out);

    ASSERT_EQ(by_zlib.error.has_value(), by_isal.error.has_value())
        << "member " << i << ": zlib " << by_zlib.error.value_or("acepta") << "; isal "
        << by_isal.error.value_or("acepta");
    ASSERT_EQ(by_zlib.output, by_isal.output) << "member " << i;
    (by_zlib.error ? refused : accepted) += 1;
  }
  // Both kinds were met often enough for the agreement to mean something.
  EXPECT_GT(accepted, 60);
  EXPECT_GT(refused, 60);
}

}  // namespace
}  // namespace actualiza
