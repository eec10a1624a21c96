#include "package/package_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/step_runner.h"
#include "doubles/fault_file_system.h"
#include "doubles/forwarding_file_system.h"
#include "package/package_format.h"
#include "package/package_walk.h"
#include "package/publisher_block.h"
#include "platform/removable_drive.h"
#include "support/create_file.h"
#include "support/recording_progress_view.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

namespace actualiza {
namespace {

constexpr DateTime kStamp = 45644.5602199074;
constexpr char kDamagedTail[] = " Corrompido\rFavor de conseguir la actualización de nuevo";

std::string Trailer(int32_t first_field, DateTime stamp,
                    std::string_view signature = PackageSignature) {
  std::string out;
  EncodeInt32(first_field, out);
  EncodeDouble(stamp, out);
  out += signature;
  return out;
}

std::string RecordHeaderBytes(const std::string& name, int32_t data_length) {
  std::string out;
  EncodeInt32(static_cast<int32_t>(name.size()), out);
  out += name;
  EncodeInt32(data_length, out);
  return out;
}

// Distinct bytes, so that a shifted copy shows.
std::string Pattern(size_t length, int seed) {
  std::string out(length, '\0');
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>((i * 7 + seed * 31) % 251);
  return out;
}

// Volumes written by hand: volume 0 is a small program image, a header block and `records`;
// continuation volume n holds `continuations[n - 1]`. Every volume gets its trailer.
class StreamTest : public ::testing::Test {
 protected:
  StreamTest() : media_(fs_, {dir_ / "media"}) {
    state_.SystemName = "Sistema";
    state_.ExeBasePath = dir_ / "upd";
    state_.ProgramPath = dir_ / "upd";
    state_.PackageStamp = kStamp;
    std::filesystem::create_directories(dir_ / "media/disco");
  }

  void WriteVolumes(const std::string& records, const std::vector<std::string>& continuations) {
    std::string image(100, 'M');
    std::string header = "Sistema|C:\\Sis|1|0|a.txt,010120240000";
    std::string volume0 = image;
    EncodeDouble(kStamp, volume0);
    EncodeInt32(static_cast<int32_t>(header.size()), volume0);
    volume0 += header;
    state_.FirstRecordPos = static_cast<int32_t>(volume0.size()) + 1;
    volume0 += records + Trailer(static_cast<int32_t>(image.size()) + 1, kStamp);
    WriteFileBytes(state_.ProgramPath, volume0);
    for (size_t n = 1; n <= continuations.size(); ++n) {
      const std::string& data = continuations[n - 1];
      WriteFileBytes(VolumeName(state_, static_cast<int>(n)),
                     data + Trailer(static_cast<int32_t>(data.size()) + kTrailerSize, kStamp));
    }
  }

  PackageStream& Stream() {
    if (!stream_) {
      stream_ = std::make_unique<PackageStream>(
          state_, ReaderServices{fs_, dialogs_, view_, media_, policy_});
    }
    return *stream_;
  }

  RecordHeader Header() {
    RecordHeader header;
    EXPECT_EQ(Stream().ReadRecordHeader(header), StepOutcome::kDone);
    return header;
  }

  std::string Copy(int32_t length) {
    std::string path = dir_ / "out.gz";
    std::filesystem::remove(path);
    auto out = CreateFileAt(fs_, path);
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(Stream().CopyRecordData(length, out->get()), StepOutcome::kDone);
    EXPECT_TRUE((*out)->Close().ok());
    return ReadFileBytes(path);
  }

  std::string DamagedText(const std::string& volume) { return "Archivo: " + volume + kDamagedTail; }

  TempDir dir_;
  FaultFileSystem fs_{SystemFileSystem()};
  ScriptedDialogs dialogs_;
  RecordingProgressView view_;
  MountedMedia media_;
  ErrorPolicy policy_{dialogs_, [] { return std::string(); }};
  UpdateState state_;
  std::unique_ptr<PackageStream> stream_;
};

TEST(GetFileTest, CutsDirectoryDriveAndExtension) {
  struct Case {
    const char* path;
    const char* file;
    const char* nom;
  };
  for (const Case& c : std::vector<Case>{{"C:\\Datos\\upd1", "upd1", "upd1"},
                                         {"C:\\Datos\\upd.exe", "upd.exe", "upd"},
                                         {"a:upd1.bak", "upd1.bak", "upd1"},
                                         {"C:\\Datos\\upd.20071", "upd.20071", "upd"},
                                         {"C:\\Datos\\", "", ""},
                                         {"/opt/datos/upd.2007/upd1", "upd1", "upd1"},
                                         {"sin_ruta", "sin_ruta", "sin_ruta"}}) {
    EXPECT_EQ(GetFile(c.path), c.file) << c.path;
    EXPECT_EQ(GetFileNom(c.path), c.nom) << c.path;
  }
}

TEST(VolumeNameTest, BesideTheProgramAndOnTheDrive) {
  UpdateState state;
  state.ProgramPath = "/opt/datos/upd.2007";
  state.ExeBasePath = "/opt/datos/upd.2007";
  EXPECT_EQ(VolumeName(state, 0), "/opt/datos/upd.2007");
  EXPECT_EQ(VolumeName(state, 1), "/opt/datos/upd.20071.bak");
  EXPECT_EQ(FloppyName(state, 1), "upd.bak");
  EXPECT_EQ(FloppyName(state, 2), "upd.bak");
  state.ExeBasePath = "/opt/datos/upd";
  EXPECT_EQ(VolumeName(state, 10), "/opt/datos/upd10.bak");
  EXPECT_EQ(FloppyName(state, 10), "upd10.bak");
}

TEST(BytesFromVolumeTest, WholeChunksUntilTheRecordFits) {
  // The first record of a 20,480,178-byte volume 0 whose data starts at position 61,582.
  const int64_t data_in_volume0 = 20'480'141 - 61'582 + 1;
  const int64_t record = 22'346'825;
  EXPECT_EQ(BytesFromVolume(data_in_volume0, record), 39'880 * 512);
  EXPECT_EQ(BytesFromVolume(0, record - 39'880 * 512), 0);  // the switch
  EXPECT_EQ(BytesFromVolume(1'928'265, 1'928'265), 1'928'265);
  EXPECT_EQ(BytesFromVolume(1000, 300), 300);
  EXPECT_EQ(BytesFromVolume(1000, 1025), 512);  // a chunk never straddles the trailer
  EXPECT_EQ(BytesFromVolume(511, 512), 0);
  EXPECT_EQ(BytesFromVolume(-36, 10), 0);
  EXPECT_EQ(BytesFromVolume(100, 0), 0);
}

struct ChunkCase {
  const char* name;
  int32_t length;
};

class ChunkingTest : public StreamTest, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(ChunkingTest, CopiesExactlyTheRecordsBytes) {
  const int32_t length = GetParam().length;
  std::string data = Pattern(static_cast<size_t>(length), 1);
  WriteVolumes(RecordHeaderBytes("a.txt.BAK.gz", length) + data +
                   RecordHeaderBytes("b.txt.BAK.gz", 3) + "xyz",
               {});
  ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
  RecordHeader first = Header();
  EXPECT_EQ(first.name, "a.txt.BAK.gz");
  EXPECT_EQ(first.data_length, length);
  EXPECT_EQ(Copy(length), data);
  // Large buffers, not one call per 512-byte chunk.
  if (length == 0) {
    EXPECT_EQ(fs_.Count(FsOp::kWrite), 0);
  }
  EXPECT_LE(fs_.Count(FsOp::kWrite), 1 + length / (64 * 1024));
  RecordHeader second = Header();
  EXPECT_EQ(second.name, "b.txt.BAK.gz");
  EXPECT_EQ(Copy(3), "xyz");
  EXPECT_TRUE(dialogs_.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(DataLengths, ChunkingTest,
                         ::testing::Values(ChunkCase{"Empty", 0}, ChunkCase{"ShortChunk", 511},
                                           ChunkCase{"OneChunk", 512},
                                           ChunkCase{"ChunkAndOneByte", 513},
                                           ChunkCase{"SeveralBuffers", 600'000}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(StreamTest, NameOf255BytesIsAccepted) {
  std::string name = std::string(248, 'n') + ".BAK.gz";
  WriteVolumes(RecordHeaderBytes(name, 2) + "ok", {});
  ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
  EXPECT_EQ(Header().name, name);
  EXPECT_EQ(Copy(2), "ok");
}

// A record header that cannot be sound ends the program with the damage message, naming the
// volume, once the records before it have been read.
struct DamagedRecordCase {
  std::string name;
  std::string records;  // the bytes behind the header block
  int sound_before;     // records of one data byte before the damaged header
};
void PrintTo(const DamagedRecordCase& c, std::ostream* os) { *os << c.name; }

std::string NameLengthOnly(int32_t length) {
  std::string records;
  EncodeInt32(length, records);
  return records + std::string(300, 'n');
}

class DamagedRecordTest : public StreamTest,
                          public ::testing::WithParamInterface<DamagedRecordCase> {};

TEST_P(DamagedRecordTest, EndsTheProgramWithTheDamageMessage) {
  const DamagedRecordCase& c = GetParam();
  WriteVolumes(c.records, {});
  ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
  for (int i = 0; i < c.sound_before; ++i) {
    Header();
    ASSERT_EQ(Stream().SkipRecordData(1), StepOutcome::kDone);
  }
  RecordHeader header;
  EXPECT_THROW((void)Stream().ReadRecordHeader(header), ProgramEnded);
  EXPECT_EQ(dialogs_.ended(), ExitStatus::kBadPackage);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  const auto& box = dialogs_.boxes()[0];
  EXPECT_EQ(box.text, DamagedText(state_.ProgramPath));
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.buttons, Buttons::kOk);
  EXPECT_EQ(box.title, std::nullopt);
}

// Where the next volume of a package is, for the table below.
enum class NextVolume { kBeside, kOnDrive, kNowhere };

// Records passed over at the end of a volume: the next volume is opened only when a byte of it is
// needed (the next record's header, or data to copy), never for the rest of a last record.
TEST_F(StreamTest, PassingOverAtAVolumeEndOpensTheNextVolumeOnlyWhenNeeded) {
  const std::string a = Pattern(300, 5);
  const std::string b = Pattern(1500, 6);
  const std::string c_data = Pattern(200, 7);
  const std::string a_record = RecordHeaderBytes("a.txt.BAK.gz", 300) + a;
  const std::string b_header = RecordHeaderBytes("b.txt.BAK.gz", 1500);
  const std::string c_record = RecordHeaderBytes("c.txt.BAK.gz", 200) + c_data;
  struct Case {
    const char* name;
    std::vector<std::string> volumes;  // volume 0's records, then each continuation's bytes
    bool c_follows;                    // a record c follows b
    NextVolume next;                   // where volume 1 (and any later one) lies
    int volume_after;                  // the volume read last, once everything was read
    std::vector<std::string> boxes;    // "prompt", "confirm", "notice" or "damaged", in order
  };
  const std::vector<Case> cases = {
      // b is the last record and ends exactly where volume 0 ends.
      {"LastEndsAtTheVolumeEnd", {a_record + b_header + b}, false, NextVolume::kNowhere, 0, {}},
      // b crosses into volume 1 after two whole chunks; nothing of volume 1 is needed.
      {"LastCrossesNextBeside",
       {a_record + b_header + b.substr(0, 1024), b.substr(1024)},
       false,
       NextVolume::kBeside,
       0,
       {}},
      {"LastCrossesNextNowhere",
       {a_record + b_header + b.substr(0, 1024), b.substr(1024)},
       false,
       NextVolume::kNowhere,
       0,
       {}},
      // b's header ends volume 0 and all of its data lies in volume 1.
      {"LastHeaderAtTheVolumeEndNextNowhere",
       {a_record + b_header, b},
       false,
       NextVolume::kNowhere,
       0,
       {}},
      // b fills the whole of volume 1 and ends in volume 2.
      {"LastCrossesTwoVolumesNextNowhere",
       {a_record + b_header + b.substr(0, 512), b.substr(512, 512), b.substr(1024)},
       false,
       NextVolume::kNowhere,
       0,
       {}},
      // c's header lies in volume 1, so volume 1 is needed.
      {"NotLastCrossesNextBeside",
       {a_record + b_header + b.substr(0, 1024), b.substr(1024) + c_record},
       true,
       NextVolume::kBeside,
       1,
       {}},
      {"NotLastCrossesNextOnDrive",
       {a_record + b_header + b.substr(0, 1024), b.substr(1024) + c_record},
       true,
       NextVolume::kOnDrive,
       1,
       {}},
      {"NotLastCrossesTwoVolumes",
       {a_record + b_header + b.substr(0, 512), b.substr(512, 512), b.substr(1024) + c_record},
       true,
       NextVolume::kBeside,
       2,
       {}},
      {"NotLastCrossesNextNowhere",
       {a_record + b_header + b.substr(0, 1024), b.substr(1024) + c_record},
       true,
       NextVolume::kNowhere,
       0,
       {"prompt", "confirm", "notice"}},
      // A volume never ends between two records: c's header cannot be in volume 1.
      {"NotLastEndsAtTheVolumeEnd",
       {a_record + b_header + b, c_record},
       true,
       NextVolume::kBeside,
       0,
       {"damaged"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream_.reset();
    std::filesystem::remove_all(dir_ / "media/disco");
    std::filesystem::create_directories(dir_ / "media/disco");
    for (int n = 1; n <= 3; ++n) std::filesystem::remove(VolumeName(state_, n));
    WriteVolumes(c.volumes[0], std::vector<std::string>(c.volumes.begin() + 1, c.volumes.end()));
    for (size_t n = 1; n < c.volumes.size(); ++n) {
      const std::string beside = VolumeName(state_, static_cast<int>(n));
      if (c.next == NextVolume::kOnDrive) {
        std::filesystem::rename(beside, dir_ / ("media/disco/" + FloppyName(state_, 1)));
      } else if (c.next == NextVolume::kNowhere) {
        std::filesystem::remove(beside);
      }
    }
    dialogs_ = ScriptedDialogs();
    dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
      if (box.buttons == Buttons::kRetryCancel) return Answer::kCancel;
      return box.buttons == Buttons::kYesNo ? Answer::kYes : Answer::kOk;
    });

    ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
    std::optional<ExitStatus> ended;
    try {
      EXPECT_EQ(Copy(Header().data_length), a);
      ASSERT_EQ(Header().data_length, 1500);
      ASSERT_EQ(Stream().SkipRecordData(1500), StepOutcome::kDone);
      if (c.c_follows) {
        RecordHeader header;
        ASSERT_EQ(Stream().ReadRecordHeader(header), StepOutcome::kDone);
        EXPECT_EQ(header.name, "c.txt.BAK.gz");
        EXPECT_EQ(Copy(header.data_length), c_data);
      }
    } catch (const ProgramEnded& e) {
      ended = e.status;
    }
    std::vector<std::string> boxes;
    for (const auto& box : dialogs_.boxes()) {
      if (box.text.starts_with("Inserte")) {
        boxes.push_back("prompt");
      } else if (box.text.ends_with(kDamagedTail)) {
        boxes.push_back("damaged");
        EXPECT_EQ(box.text, DamagedText(VolumeName(state_, c.volume_after)));
      } else {
        boxes.push_back(box.buttons == Buttons::kYesNo ? "confirm" : "notice");
      }
    }
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(ended.has_value(), !c.boxes.empty());
    EXPECT_EQ(Stream().VolumeNumber(), c.volume_after + (c.boxes == std::vector<std::string>{
                                                                         "prompt", "confirm",
                                                                         "notice"}
                                                             ? 1
                                                             : 0));
  }
}

// A volume whose reads fail within a region, as an unreadable stretch of a disk does.
class BadRegionFileSystem final : public ForwardingFileSystem {
 public:
  BadRegionFileSystem(FileSystem& inner, std::string path, int64_t begin, int64_t end)
      : ForwardingFileSystem(inner), path_(std::move(path)), begin_(begin), end_(end) {}

  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    Result<std::unique_ptr<File>> file = inner().OpenRead(path);
    if (path != path_) return file;
    return Wrap<BadRegionFile>(std::move(file), begin_, end_, reads_);
  }

  int failed_reads() const { return reads_; }

 private:
  class BadRegionFile final : public ForwardingFile {
   public:
    BadRegionFile(std::unique_ptr<File> inner, int64_t begin, int64_t end, int& failed)
        : ForwardingFile(std::move(inner)), begin_(begin), end_(end), failed_(failed) {}
    Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
      const int64_t first = static_cast<int64_t>(offset);
      const int64_t last = first + static_cast<int64_t>(buffer.size());
      if (first < end_ && last > begin_) {
        ++failed_;
        return ErrorFromErrno(EIO);
      }
      return inner().ReadAt(offset, buffer);
    }

   private:
    int64_t begin_, end_;
    int& failed_;
  };

  std::string path_;
  int64_t begin_, end_;
  int reads_ = 0;
};

// An unreadable stretch inside the data of records passed over is never needed: the records
// after it are read as if nothing had been read ahead. A failure in bytes that are needed still
// reaches the user.
TEST_F(StreamTest, UnreadableDataOfARecordPassedOverIsNeverNeeded) {
  const std::string a = Pattern(2000, 8);
  const std::string b = Pattern(3000, 9);
  const std::string c = Pattern(100, 10);
  const std::string a_header = RecordHeaderBytes("a.txt.BAK.gz", 2000);
  const std::string b_header = RecordHeaderBytes("b.txt.BAK.gz", 3000);
  WriteVolumes(a_header + a + b_header + b + RecordHeaderBytes("c.txt.BAK.gz", 100) + c, {});
  const int64_t records = state_.FirstRecordPos - 1;
  const int64_t b_start = records + static_cast<int64_t>(a_header.size() + a.size());
  struct Case {
    const char* name;
    int64_t bad_begin, bad_end;  // offsets in volume 0
    bool boxes_expected;
  };
  for (const Case& c_case : std::vector<Case>{
           {"InsideAsData", records + 100, records + 1900, false},
           {"InsideBsData", b_start + 100, b_start + 2900, false},
           {"OnBsHeader", b_start, b_start + 4, true}}) {
    SCOPED_TRACE(c_case.name);
    BadRegionFileSystem bad(fs_, state_.ProgramPath, c_case.bad_begin, c_case.bad_end);
    dialogs_ = ScriptedDialogs();
    int prompts = 0;
    // No box is expected; should one come, Cancel ends the retries.
    dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box&) {
      ++prompts;
      return Answer::kCancel;
    });
    BadRegionFileSystem* region = &bad;
    PackageStream stream(state_, ReaderServices{*region, dialogs_, view_, media_, policy_});
    ASSERT_EQ(stream.OpenPackage(), StepOutcome::kDone);
    RecordHeader header;
    if (c_case.boxes_expected) {
      // The header of b cannot be read at all: the box comes, and Retry repeats the read until
      // the test gives up with Cancel.
      dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box&) {
        return ++prompts < 3 ? Answer::kRetry : Answer::kCancel;
      });
    }
    ASSERT_EQ(stream.ReadRecordHeader(header), StepOutcome::kDone);
    ASSERT_EQ(stream.SkipRecordData(header.data_length), StepOutcome::kDone);
    if (c_case.boxes_expected) {
      try {
        (void)stream.ReadRecordHeader(header);
      } catch (const ProgramEnded&) {
      }
      // Three read errors (Retry, Retry, Cancel), then the zeros read as a damaged header.
      ASSERT_EQ(dialogs_.boxes().size(), 4u);
      EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kRetryCancel);
      EXPECT_EQ(dialogs_.boxes()[2].buttons, Buttons::kRetryCancel);
      EXPECT_EQ(dialogs_.boxes()[3].text, DamagedText(state_.ProgramPath));
      continue;
    }
    try {
      ASSERT_EQ(stream.ReadRecordHeader(header), StepOutcome::kDone);
    } catch (const ProgramEnded&) {
      ADD_FAILURE() << "the program ended";
      continue;
    }
    EXPECT_EQ(header.name, "b.txt.BAK.gz");
    ASSERT_EQ(stream.SkipRecordData(header.data_length), StepOutcome::kDone);
    try {
      ASSERT_EQ(stream.ReadRecordHeader(header), StepOutcome::kDone);
    } catch (const ProgramEnded&) {
      ADD_FAILURE() << "the program ended";
      continue;
    }
    EXPECT_EQ(header.name, "c.txt.BAK.gz");
    EXPECT_EQ(header.data_length, 100);
    EXPECT_GT(bad.failed_reads(), 0) << "the read-ahead did not reach the region";
    EXPECT_TRUE(dialogs_.boxes().empty());
  }
}
INSTANTIATE_TEST_SUITE_P(
    Records, DamagedRecordTest,
    ::testing::Values(
        DamagedRecordCase{"NameLengthZero", NameLengthOnly(0), 0},
        DamagedRecordCase{"NameLength256", NameLengthOnly(256), 0},
        DamagedRecordCase{"NameLengthNegative", NameLengthOnly(-1), 0},
        DamagedRecordCase{"NegativeDataLength",
                          RecordHeaderBytes("a.txt.BAK.gz", -20) + std::string(40, 'x'), 0},
        // A record header that would run into the trailer, and no header at all where the
        // trailer begins: both mean that the package holds fewer records than it announces.
        DamagedRecordCase{"HeaderRunsIntoTheTrailer",
                          RecordHeaderBytes("a.txt.BAK.gz", 1) + "z" +
                              std::string("\x05\0\0\0", 4) + "abcde",
                          1},
        DamagedRecordCase{"NoHeaderBeforeTheTrailer", RecordHeaderBytes("a.txt.BAK.gz", 1) + "z",
                          1}),
    [](const auto& p) { return p.param.name; });

// Record a (1000 bytes) crosses from volume 0 after one chunk into volume 1, where record b
// follows it; record c lies in volume 2 after the rest of b.
class MultiVolumeTest : public StreamTest {
 protected:
  void SetUp() override {
    a_ = Pattern(1000, 2);
    b_ = Pattern(1100, 3);
    c_ = Pattern(700, 4);
    WriteVolumes(RecordHeaderBytes("a.txt.BAK.gz", 1000) + a_.substr(0, 512),
                 {a_.substr(512) + RecordHeaderBytes("b.txt.BAK.gz", 1100) + b_.substr(0, 1024),
                  b_.substr(1024) + RecordHeaderBytes("c.txt.BAK.gz", 700) + c_});
  }

  std::string a_, b_, c_;
};

TEST_F(MultiVolumeTest, SkipsAndCopiesLandOnTheRightBytes) {
  struct Case {
    const char* name;
    bool copy_a, copy_b, copy_c;
  };
  for (const Case& c : std::vector<Case>{{"CopyAll", true, true, true},
                                         {"SkipAll", false, false, false},
                                         {"SkipBeforeVolumeEnd", false, true, true},
                                         {"SkipAcrossVolumeEnd", true, false, true},
                                         {"SkipAfterVolumeEnd", true, true, false}}) {
    SCOPED_TRACE(c.name);
    stream_.reset();
    ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
    const std::pair<bool, const std::string*> records[] = {
        {c.copy_a, &a_}, {c.copy_b, &b_}, {c.copy_c, &c_}};
    for (const auto& [copy, data] : records) {
      RecordHeader header = Header();
      ASSERT_EQ(header.data_length, static_cast<int32_t>(data->size()));
      if (copy) {
        EXPECT_EQ(Copy(header.data_length), *data);
      } else {
        EXPECT_EQ(Stream().SkipRecordData(header.data_length), StepOutcome::kDone);
      }
    }
    EXPECT_EQ(Stream().VolumeNumber(), 2);
    EXPECT_TRUE(dialogs_.boxes().empty());
  }
}

// Many small records around larger ones, in two volumes: headers and small records are read
// ahead in windows, and neither a window's end nor a volume change may shift a byte.
TEST_F(StreamTest, ManyRecordsReadAheadLandOnTheRightBytes) {
  // Volume 0 within one window, so that volume 1's first records lie at offsets its window
  // covered; and volume 0 over several windows.
  for (size_t records_in_volume0 : {40, 300}) {
    SCOPED_TRACE(records_in_volume0);
    std::vector<std::string> data;
    std::string volume0, volume1;
    auto add = [&](std::string& volume, size_t size) {
      data.push_back(Pattern(size, static_cast<int>(data.size())));
      volume += RecordHeaderBytes("r" + std::to_string(data.size()) + ".BAK.gz",
                                  static_cast<int32_t>(size)) +
                data.back();
    };
    // Sizes from 0 to a few thousand bytes.
    for (size_t i = 0; i < records_in_volume0; ++i) add(volume0, (i * 733) % 3001);
    // A record that continues in volume 1 after eight whole chunks.
    data.push_back(Pattern(5000, 1000));
    volume0 += RecordHeaderBytes("cruza.BAK.gz", 5000) + data.back().substr(0, 4096);
    volume1 = data.back().substr(4096);
    // Volume 1 reaches past the offsets of volume 0's windows, with a record larger than a
    // window among its small ones.
    for (size_t i = 0; i < 500; ++i) add(volume1, i == 100 ? 300'000 : (i * 389) % 2000);
    // The stream of the round before still holds volume 1 open, and Windows lets nobody write a
    // file that the program has open.
    stream_.reset();
    WriteVolumes(volume0, {volume1});

    for (size_t copy_every : {1, 3}) {
      SCOPED_TRACE(copy_every);
      stream_.reset();
      ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
      for (size_t i = 0; i < data.size(); ++i) {
        RecordHeader header = Header();
        ASSERT_EQ(header.data_length, static_cast<int32_t>(data[i].size())) << i;
        if (i % copy_every == 0) {
          ASSERT_EQ(Copy(header.data_length), data[i]) << i;
        } else {
          ASSERT_EQ(Stream().SkipRecordData(header.data_length), StepOutcome::kDone);
        }
      }
      EXPECT_EQ(Stream().VolumeNumber(), 1);
      EXPECT_TRUE(dialogs_.boxes().empty());
    }
  }
}

TEST_F(MultiVolumeTest, MissingVolumeIsAskedForOnTheDrive) {
  const std::string on_drive = dir_ / "media/disco/upd1.bak";
  std::filesystem::rename(VolumeName(state_, 1), on_drive);
  struct Case {
    const char* name;
    // To the prompts and questions in order; the disk goes in with the last one.
    std::vector<Answer> answers;
    bool inserted;
    std::optional<ExitStatus> ended;
    std::vector<std::string> boxes;  // the prompt's text, or which question
  };
  const std::string prompt = "Inserte el disco que contiene el archivo: upd1.bak\rEn el drive A:";
  std::filesystem::rename(on_drive, dir_ / "aside");
  for (const Case& c : std::vector<Case>{
           {"Retry", {Answer::kRetry, Answer::kRetry}, true, std::nullopt, {prompt, prompt}},
           {"CancelThenNo",
            {Answer::kCancel, Answer::kNo, Answer::kRetry},
            true,
            std::nullopt,
            {prompt, "confirm", prompt}},
           {"CancelThenYes",
            {Answer::kCancel, Answer::kYes},
            false,
            ExitStatus::kUserLeft,
            {prompt, "confirm", "notice"}}}) {
    SCOPED_TRACE(c.name);
    dialogs_ = ScriptedDialogs();
    view_ = RecordingProgressView();
    size_t shown = 0;
    std::vector<Answer> answers = c.answers;
    dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box& box) {
      if (box.buttons == Buttons::kOk) return Answer::kOk;
      Answer answer = shown < answers.size() ? answers[shown] : Answer::kRetry;
      ++shown;
      if (shown >= answers.size() && c.inserted && !PathExists(on_drive)) {
        std::filesystem::rename(dir_ / "aside", on_drive);
      }
      return answer;
    });
    stream_.reset();
    ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
    Header();
    std::optional<ExitStatus> ended;
    std::string copied;
    try {
      copied = Copy(1000);
    } catch (const ProgramEnded& e) {
      ended = e.status;
    }
    EXPECT_EQ(ended, c.ended);
    std::vector<std::string> texts;
    for (const auto& box : dialogs_.boxes()) {
      if (box.text.starts_with("Inserte")) {
        texts.push_back(box.text);
        EXPECT_EQ(box.icon, Icon::kNone);
        EXPECT_EQ(box.buttons, Buttons::kRetryCancel);
        EXPECT_EQ(box.title, std::nullopt);
      } else {
        texts.push_back(box.buttons == Buttons::kYesNo ? "confirm" : "notice");
      }
    }
    EXPECT_EQ(texts, c.boxes);
    if (c.ended) {
      EXPECT_TRUE(view_.hidden);
    } else {
      EXPECT_EQ(copied, a_);
      EXPECT_EQ(dialogs_.pumps(), 2);  // after the disk is found and after the volume is opened
      EXPECT_FALSE(view_.hidden);
      std::filesystem::rename(on_drive, dir_ / "aside");
    }
  }
}

// At the prompt a person may copy the volume beside the program instead of inserting the disk:
// after Retry the program's folder is looked at first, then the drive, and the prompt's text
// stays the same.
TEST_F(MultiVolumeTest, RetryFindsTheVolumeBesideTheProgramFirst) {
  const std::string beside = VolumeName(state_, 1);
  const std::string sound = ReadFileBytes(beside);
  // A disk whose volume is another package's: read first, it would end the run as damaged.
  std::string other_package = sound;
  other_package[other_package.size() - 33] ^= 1;  // the trailer's stamp
  const std::string prompt = "Inserte el disco que contiene el archivo: upd1.bak\rEn el drive A:";
  struct Case {
    const char* name;
    bool disk_too;  // the disk holds the other package's volume as well
  };
  for (const Case& c : std::vector<Case>{{"CopiedBeside", false}, {"CopiedBesideAndOnDisk", true}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(beside);
    std::filesystem::remove(dir_ / "media/disco/upd1.bak");
    dialogs_ = ScriptedDialogs();
    int prompts = 0;
    dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box& box) {
      if (box.buttons == Buttons::kYesNo) return Answer::kYes;
      if (box.buttons != Buttons::kRetryCancel) return Answer::kOk;
      // A reader that never looks beside the program asks again: the person then gives up.
      if (++prompts > 2) return Answer::kCancel;
      WriteFileBytes(beside, sound);
      if (c.disk_too) WriteFileBytes(dir_ / "media/disco/upd1.bak", other_package);
      return Answer::kRetry;
    });
    stream_.reset();
    ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
    EXPECT_EQ(Copy(Header().data_length), a_);
    EXPECT_EQ(Copy(Header().data_length), b_);
    EXPECT_EQ(prompts, 1);
    ASSERT_EQ(dialogs_.boxes().size(), 1u);
    EXPECT_EQ(dialogs_.boxes()[0].text, prompt);
  }
}

TEST_F(MultiVolumeTest, DriveErrorsOtherThanNoDriveAreShownBeforeThePrompt) {
  std::filesystem::remove(VolumeName(state_, 1));
  MountedMedia no_drive(fs_, {dir_ / "nothing"});
  struct Case {
    const char* name;
    RemovableDrive* drive;
    bool listing_fails;
    const char* first_box;
  };
  for (const Case& c : std::vector<Case>{{"NoDriveIsSilent", &no_drive, false, "Inserte"},
                                         {"ListingErrorIsShown", &media_, true, "error:5\r"}}) {
    SCOPED_TRACE(c.name);
    fs_.ClearRules();
    // The first listing looks beside the program; the second one is on the drive.
    if (c.listing_fails)
      fs_.AddRule({FsOp::kProbe, fs_.Count(FsOp::kProbe) + 2, ErrorKind::kOther});
    dialogs_ = ScriptedDialogs();
    dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
      if (box.buttons == Buttons::kRetryCancel) return Answer::kCancel;
      return box.buttons == Buttons::kYesNo ? Answer::kYes : Answer::kOk;
    });
    PackageStream stream(state_, ReaderServices{fs_, dialogs_, view_, *c.drive, policy_});
    ASSERT_EQ(stream.OpenPackage(), StepOutcome::kDone);
    RecordHeader header;
    ASSERT_EQ(stream.ReadRecordHeader(header), StepOutcome::kDone);
    // Passing over record a needs nothing of volume 1; reading record b's header does.
    ASSERT_EQ(stream.SkipRecordData(1000), StepOutcome::kDone);
    EXPECT_TRUE(dialogs_.boxes().empty());
    EXPECT_THROW((void)stream.ReadRecordHeader(header), ProgramEnded);
    ASSERT_FALSE(dialogs_.boxes().empty());
    const ScriptedDialogs::Box& first = dialogs_.boxes().front();
    EXPECT_TRUE(first.text.starts_with(c.first_box)) << first.text;
    EXPECT_EQ(first.icon, Icon::kNone);
    EXPECT_EQ(dialogs_.ended(), ExitStatus::kUserLeft);
  }
}

struct DamagedVolumeCase {
  const char* name;
  int length_delta;
  DateTime stamp;
  const char* signature;
  bool on_drive;
};

class DamagedVolumeTest : public MultiVolumeTest,
                          public ::testing::WithParamInterface<DamagedVolumeCase> {};

TEST_P(DamagedVolumeTest, EndsTheProgramNamingTheVolume) {
  const DamagedVolumeCase& c = GetParam();
  std::string data = a_.substr(512) + RecordHeaderBytes("b.txt.BAK.gz", 1100) + b_.substr(0, 1024);
  std::string path = c.on_drive ? dir_ / "media/disco/upd1.bak" : VolumeName(state_, 1);
  std::filesystem::remove(VolumeName(state_, 1));
  WriteFileBytes(path, data + Trailer(static_cast<int32_t>(data.size()) + 37 + c.length_delta,
                                      c.stamp, c.signature));
  ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
  Header();
  try {
    Copy(1000);
    ADD_FAILURE() << "the damaged volume was accepted";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, ExitStatus::kBadPackage);
  }
  ASSERT_FALSE(dialogs_.boxes().empty()) << "no box told of the damage";
  EXPECT_EQ(dialogs_.boxes().back().text, DamagedText(dir_ / "upd1.bak"));
}

INSTANTIATE_TEST_SUITE_P(
    Trailers, DamagedVolumeTest,
    ::testing::Values(
        DamagedVolumeCase{"OtherStamp", 0, kStamp + 1, "Tarnivel compresor by QZM", false},
        DamagedVolumeCase{"LengthOneMore", 1, kStamp, "Tarnivel compresor by QZM", false},
        DamagedVolumeCase{"LengthOneLess", -1, kStamp, "Tarnivel compresor by QZM", false},
        DamagedVolumeCase{"SignatureCase", 0, kStamp, "Tarnivel Compresor by QZM", false},
        DamagedVolumeCase{"OtherStampOnDrive", 0, kStamp + 1, "Tarnivel compresor by QZM", true},
        DamagedVolumeCase{"SignatureCaseOnDrive", 0, kStamp, "TARNIVEL COMPRESOR BY QZM", true}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MultiVolumeTest, VolumeShorterThanItsTrailerIsDamage) {
  WriteFileBytes(VolumeName(state_, 1), std::string(20, 'x'));
  ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
  Header();
  // The trailer read fails through the policy; Cancel skips it and the volume is rejected.
  dialogs_.Answer(Answer::kCancel);
  EXPECT_THROW(Copy(1000), ProgramEnded);
  ASSERT_FALSE(dialogs_.boxes().empty()) << "no box told of the damage";
  EXPECT_EQ(dialogs_.boxes().back().text, DamagedText(VolumeName(state_, 1)));
}

TEST_F(MultiVolumeTest, EachFileOperationIsRetriedAlone) {
  // Every read and write fails once; Retry repeats just that operation.
  for (FsOp op : {FsOp::kRead, FsOp::kWrite, FsOp::kOpenRead, FsOp::kProbe, FsOp::kLength}) {
    for (int nth = 1; nth <= 8; ++nth) {
      fs_.ClearRules();
      fs_.AddRule({op, fs_.Count(op) + nth, ErrorKind::kOther, FaultFileSystem::Repeat::kOnce});
      const int injected = fs_.FailuresInjected();
      dialogs_ = ScriptedDialogs();
      stream_.reset();
      ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
      for (const std::string* data : {&a_, &b_, &c_}) {
        RecordHeader header = Header();
        ASSERT_EQ(header.data_length, static_cast<int32_t>(data->size()));
        EXPECT_EQ(Copy(header.data_length), *data) << FsOpName(op) << " " << nth;
      }
      // A failed read-ahead is followed by a read of the header alone, which succeeds here: such
      // a failure shows no box. Every other failure does.
      const size_t failures = static_cast<size_t>(fs_.FailuresInjected() - injected);
      if (op == FsOp::kRead) {
        EXPECT_LE(dialogs_.boxes().size(), failures);
      } else {
        EXPECT_EQ(dialogs_.boxes().size(), failures);
      }
    }
  }
}

// The publisher's block vouches for each continuation volume with its SHA-256, taken over the
// bytes as the stream hands them out: a record is vouched for only once every volume its bytes
// came from has been read to its end and matched, and a volume that does not match ends the
// program, naming it, before any byte of the next volume is handed out.
TEST_F(MultiVolumeTest, VolumesAreCheckedAgainstThePublishersDigestsAsTheyAreRead) {
  Sha256Digest digests[2];
  for (int n = 1; n <= 2; ++n) {
    auto volume = SystemFileSystem().OpenRead(VolumeName(state_, n));
    ASSERT_TRUE(volume.ok());
    Result<Sha256Digest> digest = DigestFile(**volume, *(*volume)->Length());
    ASSERT_TRUE(digest.ok());
    digests[n - 1] = *digest;
  }
  const std::string sound1 = ReadFileBytes(VolumeName(state_, 1));
  // One byte of record a's data in volume 1, the trailer left sound.
  std::string altered1 = sound1;
  altered1[3] = static_cast<char>(altered1[3] ^ 1);
  struct Case {
    const char* name;
    std::vector<Sha256Digest> vouched;
    std::string volume1;
    bool volume1_on_drive;
    // The volume named by the damaged-package message, or 0 when all three records are copied.
    int damaged;
    // The bytes of the copy under way when the program ended.
    size_t copied;
    // Whether record a, from volumes 0 and 1, was vouched for when the program ended.
    bool a_vouched;
  };
  for (const Case& c : std::vector<Case>{
           {"Sound", {digests[0], digests[1]}, sound1, false, 0, 0, true},
           // Found at the end of volume 1, while b's copy would go on in volume 2.
           {"OneByteAltered", {digests[0], digests[1]}, altered1, false, 1, 1024, false},
           {"OneByteAlteredOnDrive", {digests[0], digests[1]}, altered1, true, 1, 1024, false},
           {"SwappedVolumes", {digests[1], digests[0]}, sound1, false, 1, 1024, false},
           // A volume the block does not list is refused as it is opened.
           {"VolumeTheBlockDoesNotList", {digests[0]}, sound1, false, 2, 1024, true},
           {"BlockListingNoVolume", {}, sound1, false, 1, 512, false}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(VolumeName(state_, 1));
    std::filesystem::remove(dir_ / "media/disco/upd1.bak");
    WriteFileBytes(c.volume1_on_drive ? dir_ / "media/disco/upd1.bak" : VolumeName(state_, 1),
                   c.volume1);
    state_.VolumeDigests = c.vouched;
    dialogs_ = ScriptedDialogs();
    stream_.reset();
    ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
    std::optional<ExitStatus> ended;
    std::vector<RecordVolumes> volumes;
    try {
      for (const std::string* data : {&a_, &b_, &c_}) {
        RecordHeader header = Header();
        const std::string copied = Copy(header.data_length);
        // An altered byte is handed out; the record is then not vouched for.
        if (c.damaged == 0) {
          EXPECT_EQ(copied, *data);
        }
        volumes.push_back(Stream().LastRecordVolumes());
      }
      // Record c ends in the last volume, which is read to its end only now.
      EXPECT_FALSE(Stream().Vouches(volumes[2]));
      EXPECT_EQ(Stream().ConfirmVolumesUsed(), StepOutcome::kDone);
    } catch (const ProgramEnded& e) {
      ended = e.status;
    }
    if (c.damaged == 0) {
      EXPECT_EQ(ended, std::nullopt);
      EXPECT_TRUE(dialogs_.boxes().empty());
      ASSERT_EQ(volumes.size(), 3u);
      EXPECT_EQ(volumes[0].first, 0);
      EXPECT_EQ(volumes[0].last, 1);
      EXPECT_EQ(volumes[1].last, 2);
      for (const RecordVolumes& v : volumes) EXPECT_TRUE(Stream().Vouches(v));
      continue;
    }
    EXPECT_EQ(ended, ExitStatus::kBadPackage);
    ASSERT_FALSE(dialogs_.boxes().empty()) << "no box told of the damage";
    EXPECT_EQ(dialogs_.boxes().back().text, DamagedText(VolumeName(state_, c.damaged)));
    EXPECT_EQ(ReadFileBytes(dir_ / "out.gz").size(), c.copied);
    EXPECT_LT(Stream().VerifiedThrough(), c.damaged);
    EXPECT_EQ(Stream().Vouches(RecordVolumes{0, 1}), c.a_vouched);
  }
  WriteFileBytes(VolumeName(state_, 1), sound1);
}

// One gzip member of stored (uncompressed) blocks: two texts of one length give members of one
// length, each with its own sound CRC-32.
std::string StoredGzip(const std::string& text) {
  std::string out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x0B", 10);
  out += '\x01';  // the last block, stored
  const uint16_t length = static_cast<uint16_t>(text.size());
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(~length & 0xFF);
  out += static_cast<char>((~length >> 8) & 0xFF);
  out += text;
  const uLong crc =
      crc32(0L, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
  EncodeInt32(static_cast<int32_t>(crc), out);
  EncodeInt32(static_cast<int32_t>(text.size()), out);
  return out;
}

// A volume rewritten in place while the run reads it: just before the `nth` read of the file at
// `path`, `bytes` are written at `offset`, once.
class InPlaceChangeFileSystem final : public ForwardingFileSystem {
 public:
  InPlaceChangeFileSystem(FileSystem& inner, std::string path, int nth, size_t offset,
                          std::string bytes)
      : ForwardingFileSystem(inner),
        path_(std::move(path)),
        nth_(nth),
        offset_(offset),
        bytes_(std::move(bytes)) {}

  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    Result<std::unique_ptr<File>> file = inner().OpenRead(path);
    if (path != path_) return file;
    return Wrap<ChangingFile>(std::move(file), *this);
  }

 private:
  class ChangingFile final : public ForwardingFile {
   public:
    ChangingFile(std::unique_ptr<File> inner, InPlaceChangeFileSystem& owner)
        : ForwardingFile(std::move(inner)), owner_(owner) {}
    Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
      if (++owner_.reads_ == owner_.nth_) {
        std::fstream file(owner_.path_, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(owner_.offset_));
        file.write(owner_.bytes_.data(), static_cast<std::streamsize>(owner_.bytes_.size()));
        file.close();
        owner_.changed_ = !file.fail();
      }
      return inner().ReadAt(offset, buffer);
    }

   private:
    InPlaceChangeFileSystem& owner_;
  };

  std::string path_;
  int nth_;
  size_t offset_;
  std::string bytes_;
  int reads_ = 0;
  bool changed_ = false;

 public:
  // Whether the volume could be written while the run held it open.
  bool changed() const { return changed_; }
};

// What is hashed is what is installed: a volume rewritten in place after start-up found it sound,
// its gzip member swapped for another whole one of the same length, is read by the run through
// its digest. The record it holds is handed out, but is never vouched for: the stream ends the
// program, naming the volume, when the volume's end is read, before any later byte is handed out
// or, for the last volume, when the run confirms the volumes it used.
TEST_F(StreamTest, VolumeChangedInPlaceAfterTheWalkIsFoundBeforeItsRecordIsVouchedFor) {
  const std::string good = StoredGzip(std::string(300, 'n'));
  const std::string forged = StoredGzip(std::string(300, 'x'));
  ASSERT_EQ(good.size(), forged.size());
  const std::string a = Pattern(1000, 2);
  const std::string c = Pattern(700, 4);
  const int32_t g = static_cast<int32_t>(good.size());
  struct Case {
    const char* name;
    int changed;  // the volume whose member b is swapped
    // 0: before the run; n: just before the run's nth read of the volume, once the run has
    // opened it, read its trailer and begun its data.
    int at_read;
  };
  for (const Case& k : std::vector<Case>{{"InAVolumeThatTheRunLeaves", 1, 0},
                                         {"InTheLastVolume", 2, 0},
                                         {"WhileTheRunReadsTheVolume", 1, 3}}) {
    SCOPED_TRACE(k.name);
    // Volume 1: the rest of a, then record b, whole, then c's header and first chunk; or
    // volume 2 holds b after the rest of c.
    std::vector<std::string> volumes =
        k.changed == 1
            ? std::vector<std::string>{a.substr(512) + RecordHeaderBytes("b.txt.BAK.gz", g) + good +
                                           RecordHeaderBytes("c.txt.BAK.gz", 700) +
                                           c.substr(0, 512),
                                       c.substr(512) + RecordHeaderBytes("b.txt.BAK.gz", g) + good}
            : std::vector<std::string>{
                  a.substr(512) + RecordHeaderBytes("c.txt.BAK.gz", 700) + c.substr(0, 512),
                  c.substr(512) + RecordHeaderBytes("b.txt.BAK.gz", g) + good};
    WriteVolumes(RecordHeaderBytes("a.txt.BAK.gz", 1000) + a.substr(0, 512), volumes);
    std::vector<Sha256Digest> digests;
    for (int n = 1; n <= 2; ++n) {
      auto volume = SystemFileSystem().OpenRead(VolumeName(state_, n));
      ASSERT_TRUE(volume.ok());
      digests.push_back(*DigestFile(**volume, *(*volume)->Length()));
    }
    state_.VolumeDigests = digests;
    state_.FileCount = 3;
    EXPECT_EQ(FindStructuralDamage(state_, fs_), std::nullopt);

    // Member b is overwritten in place, same length, same trailer: between start-up and the run,
    // or while the run reads the volume.
    const std::string path = VolumeName(state_, k.changed);
    const size_t at = ReadFileBytes(path).find(good);
    ASSERT_NE(at, std::string::npos);
    InPlaceChangeFileSystem changing(fs_, path, k.at_read == 0 ? 1 : k.at_read, at, forged);
    if (k.at_read == 0) {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.seekp(static_cast<std::streamoff>(at));
      file.write(forged.data(), static_cast<std::streamsize>(forged.size()));
    }

    dialogs_ = ScriptedDialogs();
    stream_ = std::make_unique<PackageStream>(
        state_, ReaderServices{changing, dialogs_, view_, media_, policy_});
    ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
    std::optional<ExitStatus> ended;
    bool b_vouched = false;
    std::string b_copy;
    std::string name;
    try {
      for (int record = 0; record < 3; ++record) {
        RecordHeader header = Header();
        name = header.name;
        const std::string data = Copy(header.data_length);
        if (name == "b.txt.BAK.gz") {
          b_copy = data;
          b_vouched = Stream().Vouches(Stream().LastRecordVolumes());
        }
      }
    } catch (const ProgramEnded& e) {
      ended = e.status;
      // b, the last record, ends in the last volume: the stream reads that volume to its end,
      // and finds it changed, before the copy of b returns.
      if (name == "b.txt.BAK.gz") b_copy = ReadFileBytes(dir_ / "out.gz");
    }
    if (k.at_read != 0 && !changing.changed()) {
      // Where the system lets nobody write to a volume that the run holds open (Windows: it is
      // opened without write sharing), the change cannot happen: the run reads the publisher's.
      EXPECT_EQ(b_copy, good);
      EXPECT_EQ(ended, std::nullopt);
      continue;
    }
    // The forged member passed through whole: its own CRC would not have told.
    EXPECT_EQ(b_copy, forged);
    EXPECT_FALSE(b_vouched) << "the record was vouched for before its volume was read to its end";
    EXPECT_EQ(ended, ExitStatus::kBadPackage);
    ASSERT_FALSE(dialogs_.boxes().empty()) << "no box told of the damage";
    EXPECT_EQ(dialogs_.boxes().back().text, DamagedText(VolumeName(state_, k.changed)));
    EXPECT_LT(Stream().VerifiedThrough(), k.changed);
    // Nothing of the volume after the changed one was handed out: c's copy stopped at its end.
    if (k.changed == 1) {
      EXPECT_EQ(ReadFileBytes(dir_ / "out.gz"), c.substr(0, 512));
    }
  }
}

// A volume whose bytes could not all be read through its digest is never vouched for: the read
// that fails is answered with Cancel, which hands out zeros, and the volume is refused at its end.
TEST_F(MultiVolumeTest, VolumeWhoseDigestCouldNotBeTakenIsNeverVouchedFor) {
  // Record b's bytes in volume 1 cannot be read; b is passed over, so only the digest needs them.
  // They are zeros, as a skipped read hands out: the digest of what was handed out matches, yet
  // what the volume holds there was never read.
  const int64_t b_data = static_cast<int64_t>(a_.size() - 512) + 20;
  {
    std::string volume1 = ReadFileBytes(VolumeName(state_, 1));
    std::fill_n(volume1.begin() + b_data, 1024, '\0');
    WriteFileBytes(VolumeName(state_, 1), volume1);
  }
  std::vector<Sha256Digest> digests;
  for (int n = 1; n <= 2; ++n) {
    auto volume = SystemFileSystem().OpenRead(VolumeName(state_, n));
    ASSERT_TRUE(volume.ok());
    digests.push_back(*DigestFile(**volume, *(*volume)->Length()));
  }
  state_.VolumeDigests = digests;
  BadRegionFileSystem bad(fs_, VolumeName(state_, 1), b_data + 100, b_data + 200);
  dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box&) { return Answer::kCancel; });
  PackageStream stream(state_, ReaderServices{bad, dialogs_, view_, media_, policy_});
  ASSERT_EQ(stream.OpenPackage(), StepOutcome::kDone);
  RecordHeader header;
  std::optional<ExitStatus> ended;
  std::vector<RecordVolumes> vouched;
  try {
    for (int record = 0; record < 3; ++record) {
      ASSERT_EQ(stream.ReadRecordHeader(header), StepOutcome::kDone);
      if (header.name == "b.txt.BAK.gz") {
        ASSERT_EQ(stream.SkipRecordData(header.data_length), StepOutcome::kDone);
        continue;
      }
      auto out = CreateFileAt(fs_, dir_ / ("copia" + std::to_string(record)));
      ASSERT_TRUE(out.ok());
      ASSERT_EQ(stream.CopyRecordData(header.data_length, out->get()), StepOutcome::kDone);
      if (stream.Vouches(stream.LastRecordVolumes())) vouched.push_back(stream.LastRecordVolumes());
    }
    static_cast<void>(stream.ConfirmVolumesUsed());
  } catch (const ProgramEnded& e) {
    ended = e.status;
  }
  EXPECT_GT(bad.failed_reads(), 0);
  EXPECT_EQ(ended, ExitStatus::kBadPackage);
  ASSERT_FALSE(dialogs_.boxes().empty());
  EXPECT_EQ(dialogs_.boxes().back().text, DamagedText(VolumeName(state_, 1)));
  EXPECT_TRUE(vouched.empty()) << "a record of the unread volume was vouched for";
  EXPECT_EQ(stream.VerifiedThrough(), 0);
}

// Once the stream has compared a volume with its digest, as it does after the last record it was
// told of, a later read of that volume would be vouched for by nothing: it is damage.
TEST_F(MultiVolumeTest, NoByteOfAVolumeIsReadAfterItsDigestWasCompared) {
  std::vector<Sha256Digest> digests;
  for (int n = 1; n <= 2; ++n) {
    auto volume = SystemFileSystem().OpenRead(VolumeName(state_, n));
    ASSERT_TRUE(volume.ok());
    digests.push_back(*DigestFile(**volume, *(*volume)->Length()));
  }
  state_.VolumeDigests = digests;
  state_.FileCount = 1;  // fewer than the records the volumes hold
  ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
  EXPECT_EQ(Copy(Header().data_length), a_);
  EXPECT_TRUE(Stream().Vouches(Stream().LastRecordVolumes()));
  EXPECT_EQ(Stream().VerifiedThrough(), 1);
  RecordHeader header;
  EXPECT_THROW(static_cast<void>(Stream().ReadRecordHeader(header)), ProgramEnded);
  ASSERT_FALSE(dialogs_.boxes().empty());
  EXPECT_EQ(dialogs_.boxes().back().text, DamagedText(VolumeName(state_, 1)));
}

TEST_F(MultiVolumeTest, AccessErrorCancelledAbandons) {
  fs_.AddRule({FsOp::kRead, 1, ErrorKind::kAccess, FaultFileSystem::Repeat::kAlways});
  dialogs_.Answer(Answer::kCancel);
  ASSERT_EQ(Stream().OpenPackage(), StepOutcome::kDone);
  RecordHeader header;
  EXPECT_EQ(Stream().ReadRecordHeader(header), StepOutcome::kAbandoned);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].text,
            "No se puede actualizar : Error al tratar de accesar a ruta o archivo");
}

}  // namespace
}  // namespace actualiza
