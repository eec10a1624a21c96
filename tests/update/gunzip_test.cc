#include "update/gunzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "doubles/fault_file_system.h"
#include "support/create_file.h"
#include "support/noise.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

struct MemberOptions {
  int level = Z_DEFAULT_COMPRESSION;
  std::string name{};  // FNAME, none when empty
  std::string comment{};
  std::string extra{};
  bool header_crc = false;
};

// One gzip member made by zlib's deflate.
std::string MakeMember(const std::string& content, const MemberOptions& o = {}) {
  z_stream s{};
  EXPECT_EQ(deflateInit2(&s, o.level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header header{};
  header.os = 11;
  std::string name = o.name, comment = o.comment, extra = o.extra;
  if (!name.empty()) header.name = reinterpret_cast<Bytef*>(name.data());
  if (!comment.empty()) header.comment = reinterpret_cast<Bytef*>(comment.data());
  if (!extra.empty()) {
    header.extra = reinterpret_cast<Bytef*>(extra.data());
    header.extra_len = static_cast<uInt>(extra.size());
  }
  header.hcrc = o.header_crc ? 1 : 0;
  EXPECT_EQ(deflateSetHeader(&s, &header), Z_OK);

  std::string out;
  std::vector<char> buffer(64 * 1024);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  s.avail_in = static_cast<uInt>(content.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    s.next_out = reinterpret_cast<Bytef*>(buffer.data());
    s.avail_out = static_cast<uInt>(buffer.size());
    rc = deflate(&s, Z_FINISH);
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) << rc;
    out.append(buffer.data(), buffer.size() - s.avail_out);
  }
  deflateEnd(&s);
  return out;
}

// Whether zlib's inflate, given the whole file at once, reaches the end of a member.
bool ZlibAccepts(const std::string& gz) {
  z_stream s{};
  if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) return false;
  std::vector<char> out(1024 * 1024);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  s.avail_in = static_cast<uInt>(gz.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    rc = inflate(&s, Z_FINISH);
    if (rc == Z_BUF_ERROR && s.avail_out == 0) rc = Z_OK;
  }
  inflateEnd(&s);
  return rc == Z_STREAM_END;
}



constexpr size_t kBuffer = 256 * 1024;

// A stored member of exactly one buffer, so that whatever follows it comes in a later piece.
std::string MemberOfOneBuffer(std::string* content = nullptr) {
  size_t length = kBuffer - 100;
  std::string member;
  for (int i = 0; i < 10; ++i) {
    member = MakeMember(Noise(length, 1), {.level = 0});
    if (member.size() == kBuffer) break;
    length += kBuffer - member.size();
  }
  EXPECT_EQ(member.size(), kBuffer);
  if (content != nullptr) *content = Noise(length, 1);
  return member;
}

// Every test runs with each inflater of the build; GunzipWriter uses one of them by default.
std::vector<Inflater> BuiltInflaters() {
  std::vector<Inflater> built;
  for (Inflater inflater : {Inflater::kZlib, Inflater::kIsal}) {
    if (InflaterAvailable(inflater)) built.push_back(inflater);
  }
  return built;
}

std::string InflaterName(Inflater inflater) {
  return inflater == Inflater::kZlib ? "zlib" : "isal";
}

class GunzipTest : public testing::Test {
 protected:
  // The member written to a GunzipWriter over a new file at out_path_, created through `fs`, in
  // pieces whose sizes are taken from `pieces` in turn; the writer's verdict.
  std::optional<std::string> Inflate(const std::string& gz, std::span<const size_t> pieces,
                                     FileSystem& fs) {
    std::filesystem::remove(out_path_);
    Result<std::unique_ptr<File>> out = CreateFileAt(fs, out_path_);
    EXPECT_TRUE(out.ok());
    if (!out.ok()) return "no se pudo crear la salida";
    GunzipWriter writer(std::move(*out), inflater_);
    for (size_t at = 0, i = 0; at < gz.size(); ++i) {
      const size_t n = std::min(pieces[i % pieces.size()], gz.size() - at);
      EXPECT_TRUE(writer.Write(std::as_bytes(std::span(gz.data() + at, n))).ok());
      at += n;
    }
    std::optional<std::string> result = writer.Finish();
    EXPECT_TRUE(writer.Close().ok());
    return result;
  }

  // The member in pieces as large as the package reader's copy buffer, as a record's data
  // reaches the installed file's copy.
  std::optional<std::string> Run(const std::string& gz, FileSystem& fs = SystemFileSystem()) {
    const size_t whole[] = {kBuffer};
    return Inflate(gz, whole, fs);
  }

  // The member in small pieces of changing sizes, so that headers, blocks and trailers fall
  // across pieces.
  std::optional<std::string> RunInPieces(const std::string& gz) {
    const size_t pieces[] = {1, 2, 3, 511, 512, 4093};
    return Inflate(gz, pieces, SystemFileSystem());
  }

  void ExpectFailure(const std::optional<std::string>& result, const std::string& part) {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->substr(0, 22), kGunzipErrorPrefix);
    EXPECT_GT(result->size(), 22u);
    EXPECT_NE(result->find(part), std::string::npos) << *result;
  }

  Inflater inflater_ = Inflater::kZlib;
  TempDir dir_;
  const std::string out_path_ = dir_ / "Reportes.dll.BAK";
};

class GunzipEachTest : public GunzipTest, public testing::WithParamInterface<Inflater> {
 protected:
  GunzipEachTest() { inflater_ = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(Inflaters, GunzipEachTest, testing::ValuesIn(BuiltInflaters()),
                         [](const testing::TestParamInfo<Inflater>& p) {
                           return InflaterName(p.param);
                         });

struct GoodCase {
  std::string name;
  std::function<std::string()> content;
  MemberOptions options;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

class GunzipGoodTest : public GunzipTest,
                       public testing::WithParamInterface<std::tuple<GoodCase, Inflater>> {
 protected:
  GunzipGoodTest() { inflater_ = std::get<1>(GetParam()); }
  const GoodCase& Case() const { return std::get<0>(GetParam()); }
};

TEST_P(GunzipGoodTest, OutputEqualsTheOriginal) {
  const GoodCase& c = Case();
  const std::string content = c.content();
  const std::string member = MakeMember(content, c.options);
  ASSERT_TRUE(ZlibAccepts(member));

  EXPECT_EQ(Run(member), std::nullopt);
  EXPECT_EQ(ReadFileBytes(out_path_), content);

  EXPECT_EQ(RunInPieces(member), std::nullopt);
  EXPECT_EQ(ReadFileBytes(out_path_), content);
}

INSTANTIATE_TEST_SUITE_P(
    Members, GunzipGoodTest,
    testing::Combine(
        testing::Values(
            GoodCase{"plain", [] { return CompressibleText(100000); }, {}},
            GoodCase{"empty_content", [] { return std::string(); }, {}},
            GoodCase{"level_0_stored_blocks", [] { return Noise(300000, 1); }, {.level = 0}},
            GoodCase{"level_9", [] { return CompressibleText(600000); }, {.level = 9}},
            GoodCase{"incompressible", [] { return Noise(600000, 1); }, {.level = 9}},
            GoodCase{"file_name",
                     [] { return CompressibleText(5000); },
                     {.name = "otro_nombre.txt"}},
            GoodCase{"comment",
                     [] { return CompressibleText(5000); },
                     {.comment = "hecho para la prueba"}},
            GoodCase{"extra_field",
                     [] { return CompressibleText(5000); },
                     {.extra = std::string("AB\x04\0wxyz", 8)}},
            GoodCase{"header_crc", [] { return CompressibleText(5000); }, {.header_crc = true}},
            // A header larger than one buffer, checked by its header CRC across the pieces.
            GoodCase{"every_header_field_across_buffers",
                     [] { return CompressibleText(5000); },
                     {.name = "n.txt",
                      .comment = std::string(300000, 'c'),
                      .extra = std::string(65000, 'e'),
                      .header_crc = true}}),
        testing::ValuesIn(BuiltInflaters())),
    [](const testing::TestParamInfo<std::tuple<GoodCase, Inflater>>& p) {
      return std::get<0>(p.param).name + "_" + InflaterName(std::get<1>(p.param));
    });

struct BadCase {
  std::string name;
  std::function<std::string()> file;
  std::string message_part;  // a piece of the error text after the prefix
  bool zlib_accepts;         // zlib stops at the member's end without looking further
};

std::string Good() { return MakeMember(CompressibleText(100000)); }
std::string Flip(std::string s, size_t at, char mask = '\xFF') {
  s[at] = static_cast<char>(s[at] ^ mask);
  return s;
}
std::string Cut(const std::string& s, size_t length) { return s.substr(0, length); }

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class GunzipBadTest : public GunzipTest,
                      public testing::WithParamInterface<std::tuple<BadCase, Inflater>> {
 protected:
  GunzipBadTest() { inflater_ = std::get<1>(GetParam()); }
  const BadCase& Case() const { return std::get<0>(GetParam()); }
};

TEST_P(GunzipBadTest, Rejected) {
  const BadCase& c = Case();
  const std::string file = c.file();
  EXPECT_EQ(ZlibAccepts(file), c.zlib_accepts);

  ExpectFailure(Run(file), c.message_part);
  ExpectFailure(RunInPieces(file), c.message_part);
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, GunzipBadTest,
    testing::Combine(
        testing::Values(
            BadCase{"flipped_deflate_byte", [] { return Flip(Good(), Good().size() / 2); }, "",
                    false},
            BadCase{"bad_crc", [] { return Flip(Good(), Good().size() - 8); }, "CRC-32", false},
            BadCase{"bad_length", [] { return Flip(Good(), Good().size() - 3, 1); }, "longitud",
                    false},
            BadCase{"empty_file", [] { return std::string(); }, "incompleto", false},
            BadCase{"cut_in_header", [] { return Cut(Good(), 5); }, "incompleto", false},
            BadCase{"cut_in_deflate_data", [] { return Cut(Good(), Good().size() / 2); },
                    "incompleto", false},
            BadCase{"cut_before_trailer", [] { return Cut(Good(), Good().size() - 8); },
                    "incompleto", false},
            BadCase{"cut_in_trailer", [] { return Cut(Good(), Good().size() - 1); }, "incompleto",
                    false},
            BadCase{"cut_in_large_member",
                    [] {
                      std::string m = MakeMember(Noise(700000, 1), {.level = 1});
                      return Cut(m, m.size() - 300000);
                    },
                    "incompleto", false},
            BadCase{"reserved_flag_bits", [] { return Flip(Good(), 3, '\x20'); }, "reservados",
                    false},
            BadCase{"wrong_magic", [] { return Flip(Good(), 0, '\x01'); }, "formato gzip", false},
            BadCase{"not_gzip", [] { return std::string("hola, esto no es gzip\r\n"); },
                    "formato gzip", false},
            BadCase{"not_deflate", [] { return Flip(Good(), 2, '\x0F'); }, "deflate", false},
            BadCase{"damaged_header_crc",
                    [] { return Flip(MakeMember("abc", {.header_crc = true}), 10); }, "cabecera",
                    false},
            BadCase{"trailing_byte", [] { return Good() + "x"; }, "después", true},
            BadCase{"trailing_zeros", [] { return Good() + std::string(8, '\0'); }, "después",
                    true},
            BadCase{"second_member", [] { return Good() + Good(); }, "después", true},
            BadCase{"trailing_byte_in_next_piece", [] { return MemberOfOneBuffer() + "x"; },
                    "después", true}),
        testing::ValuesIn(BuiltInflaters())),
    [](const testing::TestParamInfo<std::tuple<BadCase, Inflater>>& p) {
      return std::get<0>(p.param).name + "_" + InflaterName(std::get<1>(p.param));
    });

TEST_P(GunzipEachTest, MemberEndingAtABufferBoundary) {
  std::string content;
  const std::string member = MemberOfOneBuffer(&content);
  EXPECT_EQ(Run(member), std::nullopt);
  EXPECT_EQ(ReadFileBytes(out_path_), content);
}

// However small the pieces the member comes in, its content goes out in writes of a whole buffer.
TEST_P(GunzipEachTest, LargeFileStreamsThroughLargeBuffers) {
  const std::string content = CompressibleText(20 * 1024 * 1024);
  const std::string member = MakeMember(content);
  for (const size_t piece : {kBuffer, size_t{512}}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    FaultFileSystem counting(SystemFileSystem());
    const size_t pieces[] = {piece};
    EXPECT_EQ(Inflate(member, pieces, counting), std::nullopt);
    EXPECT_EQ(ReadFileBytes(out_path_), content);
    EXPECT_LE(counting.Count(FsOp::kWrite), static_cast<int>(content.size() / kBuffer) + 1);
  }
}

// The first failed write of the content is the member's fault, which Finish tells; nothing more
// is written after it.
TEST_P(GunzipEachTest, FailedWriteEndsTheOutput) {
  FaultFileSystem faults(SystemFileSystem());
  faults.AddRule({.op = FsOp::kWrite, .nth = 2, .kind = ErrorKind::kOther});
  ExpectFailure(Run(MakeMember(Noise(1000000, 1), {.level = 1}), faults), "no se puede escribir");
  EXPECT_EQ(faults.FailuresInjected(), 1);
  EXPECT_EQ(faults.Count(FsOp::kWrite), 2);
}

}  // namespace
}  // namespace actualiza
