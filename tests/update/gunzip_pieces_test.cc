#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "doubles/fault_file_system.h"
#include "gzip_member.h"
#include "package/little_endian.h"
#include "package/piece_index.h"
#include "support/create_file.h"
#include "support/noise.h"
#include "support/temp_dir.h"
#include "update/gunzip.h"

namespace actualiza {
namespace {

constexpr char kDamagedText[] = "los datos comprimidos están dañados";



constexpr uint64_t kPiece = 64 * 1024;

// A member as the packer makes it for a large record, with pieces of kPiece bytes.
std::string PiecedMember(const std::string& content, int level = 6) {
  Result<std::string> member = GzipBytes(content, level, PieceOptions{1, kPiece});
  EXPECT_TRUE(member.ok());
  return *member;
}

// The parts of a member with FLG 04 and only a piece index in its extra field.
struct Parts {
  std::vector<MemberPiece> pieces;
  std::string data;     // the deflate data
  std::string trailer;  // CRC-32 and length
};

Parts Split(const std::string& member) {
  const size_t extra = static_cast<size_t>(ReadLittle(member, 10, 2));
  Parts parts;
  parts.pieces = FindPieceIndex(std::as_bytes(std::span(member).subspan(12, extra))).pieces;
  parts.data = member.substr(12 + extra, member.size() - 12 - extra - 8);
  parts.trailer = member.substr(member.size() - 8);
  return parts;
}

// A member of `parts` whose extra field is `subfield`.
std::string Join(const std::string& subfield, const Parts& parts) {
  std::string member("\x1F\x8B\x08\x04\0\0\0\0\0\x0B", 10);
  AppendLittle(member, subfield.size(), 2);
  return member + subfield + parts.data + parts.trailer;
}

std::string Join(const Parts& parts) { return Join(EncodePieceIndex(parts.pieces), parts); }

std::vector<Inflater> BuiltInflaters() {
  std::vector<Inflater> built;
  for (Inflater inflater : {Inflater::kZlib, Inflater::kIsal}) {
    if (InflaterAvailable(inflater)) built.push_back(inflater);
  }
  return built;
}

class PiecesTest : public testing::TestWithParam<Inflater> {
 protected:
  // The member written to a GunzipWriter with `workers` threads in pieces of `step` bytes.
  std::optional<std::string> Inflate(const std::string& gz, size_t step = 256 * 1024,
                                     size_t workers = 3, FileSystem& fs = SystemFileSystem()) {
    std::filesystem::remove(out_path_);
    Result<std::unique_ptr<File>> out = CreateFileAt(fs, out_path_);
    EXPECT_TRUE(out.ok());
    if (!out.ok()) return "no se pudo crear la salida";
    GunzipWriter writer(std::move(*out), GetParam(), workers);
    for (size_t at = 0; at < gz.size(); at += step) {
      EXPECT_TRUE(
          writer.Write(std::as_bytes(std::span(gz).subspan(at, std::min(step, gz.size() - at))))
              .ok());
    }
    std::optional<std::string> result = writer.Finish();
    EXPECT_TRUE(writer.Close().ok());
    return result;
  }

  void ExpectFailure(const std::optional<std::string>& result, const std::string& part) {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->substr(0, 22), kGunzipErrorPrefix);
    EXPECT_NE(result->find(part), std::string::npos) << *result;
  }

  TempDir dir_;
  const std::string out_path_ = dir_ / "Datos.mdb.BAK";
};

INSTANTIATE_TEST_SUITE_P(Inflaters, PiecesTest, testing::ValuesIn(BuiltInflaters()),
                         [](const testing::TestParamInfo<Inflater>& p) {
                           return std::string(p.param == Inflater::kZlib ? "zlib" : "isal");
                         });

TEST_P(PiecesTest, ContentComesOutWhole) {
  struct Case {
    const char* name;
    std::string content;
    int level;
  };
  const Case cases[] = {
      {"text", CompressibleText(3'000'017), 6}, {"noise", Noise(1'000'000, 1), 6},
      {"stored", CompressibleText(700'000), 0}, {"whole pieces", CompressibleText(16 * kPiece), 9},
      {"one piece", CompressibleText(1000), 6},
  };
  for (const Case& c : cases) {
    const std::string member = PiecedMember(c.content, c.level);
    ASSERT_EQ(Split(member).pieces.size(),
              std::max<size_t>(1, (c.content.size() + kPiece - 1) / kPiece));
    for (const auto& [step, workers] :
         {std::pair<size_t, size_t>{256 * 1024, 3}, {4093, 1}, {1 << 20, 6}}) {
      SCOPED_TRACE(std::string(c.name) + ", input in steps of " + std::to_string(step) + ", " +
                   std::to_string(workers) + " workers");
      EXPECT_EQ(Inflate(member, step, workers), std::nullopt);
      EXPECT_TRUE(ReadFileBytes(out_path_) == c.content);
    }
  }
}

// An index of a version this reader does not know is left to a later reader: the member is
// inflated as one, as any gzip reader does.
TEST_P(PiecesTest, IndexOfAnotherVersionIsIgnored) {
  const std::string content = CompressibleText(500'000);
  Parts parts = Split(PiecedMember(content));
  std::string subfield = EncodePieceIndex(parts.pieces);
  subfield[4] = 2;                     // version
  subfield[5] = static_cast<char>(1);  // the first point would not be at 0
  EXPECT_EQ(Inflate(Join(subfield, parts)), std::nullopt);
  EXPECT_TRUE(ReadFileBytes(out_path_) == content);
}

// The trailer is checked against the pieces' CRC-32s combined, and against their length.
TEST_P(PiecesTest, TrailerIsChecked) {
  Parts parts = Split(PiecedMember(CompressibleText(500'000)));
  Parts crc = parts;
  crc.trailer[1] ^= 0x40;
  ExpectFailure(Inflate(Join(crc)), "CRC-32");
  Parts length = parts;
  length.trailer[4] ^= 0x01;
  ExpectFailure(Inflate(Join(length)), "longitud");
  Parts cut = parts;
  cut.trailer = cut.trailer.substr(0, 5);
  EXPECT_NE(Inflate(Join(cut)), std::nullopt);
}

TEST_P(PiecesTest, FailedWriteIsTheMembersFault) {
  FaultFileSystem faults(SystemFileSystem());
  faults.AddRule({.op = FsOp::kWrite, .nth = 3, .kind = ErrorKind::kOther});
  ExpectFailure(Inflate(PiecedMember(Noise(1'000'000, 1)), 256 * 1024, 3, faults),
                "no se puede escribir");
  EXPECT_EQ(faults.FailuresInjected(), 1);
  EXPECT_EQ(faults.Count(FsOp::kWrite), 3);
}

struct LieCase {
  const char* name;
  std::function<void(Parts&)> lie;
};

// An index that does not describe its member is damage, never another content.
TEST_P(PiecesTest, LyingIndexIsDamage) {
  const std::string content = CompressibleText(1'000'000);
  const LieCase lies[] = {
      {"point beyond the member",
       [](Parts& p) { p.pieces.back().compressed_offset = p.data.size() + 10; }},
      {"point inside a block", [](Parts& p) { p.pieces[3].compressed_offset += 1; }},
      {"point a byte early", [](Parts& p) { p.pieces[3].compressed_offset -= 1; }},
      {"content offset shifted", [](Parts& p) { p.pieces[2].content_offset += 1; }},
      {"points overlapping", [](Parts& p) { p.pieces[4] = p.pieces[3]; }},
      {"points out of order", [](Parts& p) { std::swap(p.pieces[4], p.pieces[5]); }},
      {"first point not at the start", [](Parts& p) { p.pieces.erase(p.pieces.begin()); }},
      {"wrong piece CRC-32", [](Parts& p) { p.pieces[1].crc ^= 1; }},
      {"points missing", [](Parts& p) { p.pieces.erase(p.pieces.begin() + 3); }},
      {"last piece beyond the limit",
       [](Parts& p) {
         p.pieces.resize(1);
         p.data += std::string(kMaxPieceCompressed, 'x');
       }},
      {"a piece beyond the limit",
       [](Parts& p) {
         p.pieces.back().content_offset =
             p.pieces[p.pieces.size() - 2].content_offset + kMaxPieceContent + 1;
       }},
      {"points of a compression without flushes",
       [](Parts& p) {
         Result<std::string> plain = GzipBytes(CompressibleText(1'000'000));
         p.data = plain->substr(10, plain->size() - 18);
       }},
  };
  for (const LieCase& lie : lies) {
    SCOPED_TRACE(lie.name);
    Parts parts = Split(PiecedMember(content));
    ASSERT_GT(parts.pieces.size(), 6u);
    lie.lie(parts);
    ExpectFailure(Inflate(Join(parts)), kDamagedText);
  }
  // An index whose entries cannot be read whole, and two indexes.
  Parts parts = Split(PiecedMember(content));
  std::string subfield = EncodePieceIndex(parts.pieces);
  std::string torn = subfield.substr(0, subfield.size() - 3);
  WriteLittle(torn, 2, torn.size() - 4, 2);
  ExpectFailure(Inflate(Join(torn, parts)), kDamagedText);
  ExpectFailure(Inflate(Join(subfield + subfield, parts)), kDamagedText);
}

}  // namespace
}  // namespace actualiza
