#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <streambuf>
#include <string>
#include <vector>

#include "gzip_member.h"
#include "reliability/reference_install.h"
#include "startup/startup_fixture.h"

namespace actualiza {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
// What a hostile input may add to the peak memory of the process.
constexpr long kMemoryBoundKb = 64 * 1024;

// Runs `work` in a child process and returns how far it raised the child's peak resident
// memory, in kilobytes; -1 when the child died.
long PeakGrowthKb(const std::function<void()>& work) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    work();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const long growth = after.ru_maxrss - before.ru_maxrss;
    if (write(pipe_ends[1], &growth, sizeof growth) != sizeof growth) _exit(2);
    _exit(0);
  }
  close(pipe_ends[1]);
  long growth = -1;
  if (read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) growth = -1;
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? growth : -1;
}

// A stream of `count` zero bytes, produced as it is read.
class Zeros final : public std::streambuf {
 public:
  explicit Zeros(uint64_t count) : left_(count), block_(1 << 16, '\0') {}

 protected:
  int_type underflow() override {
    if (left_ == 0) return traits_type::eof();
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left_, block_.size()));
    left_ -= n;
    setg(block_.data(), block_.data(), block_.data() + n);
    return traits_type::to_int_type(block_[0]);
  }

 private:
  uint64_t left_;
  std::string block_;
};

std::string ZerosMember(uint64_t count) {
  Zeros zeros(count);
  std::istream input(&zeros);
  std::string member;
  Status made = GzipStream(input, 9, [&member](std::string_view bytes) {
    member.append(bytes);
    return true;
  });
  EXPECT_TRUE(made.ok());
  return member;
}

enum class Verdict {
  kDamaged,   // the package is refused as damaged before anything is written
  kEnded,     // the program ends with one of its messages
  kFinished,  // the run finishes; every installed file is whole
  kExpanded,  // the run finishes and installs a gigabyte
};

class HostileTest;

struct HostileCase {
  const char* name;
  // Makes the package and plants whatever the case needs.
  std::function<void(HostileTest&)> prepare;
  Verdict verdict;
  // What else must hold afterwards, if anything.
  std::function<void(HostileTest&)> check = nullptr;
};

class HostileTest : public ReferenceInstall, public ::testing::WithParamInterface<HostileCase> {
 public:
  void SetUp() override { Sentinel(); }

  void MakePackage(std::vector<FixtureFile> files, const FixtureOptions& options = {}) {
    Make(files, options);
  }
  // The installation: an old a.txt and a ledger.
  void InstallOld() {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    WriteFileBytes(target_ + "/a.txt", "a viejo");
    WriteLedger({"sello", "[a.txt],01/01/2020 10:00", "[viejo.ini],01/01/2020 10:00"});
    Snapshot();
  }
  void Plant(const std::string& name, char kind) {
    const std::string path = target_ + "/" + name;
    std::filesystem::remove(path);
    switch (kind) {
      case 's':
        std::filesystem::create_symlink(Witness(), path);
        break;
      case 'h':
        std::filesystem::create_hard_link(Witness(), path);
        break;
      case 'f':
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
      case 'z':
        std::filesystem::create_symlink("/dev/zero", path);
        break;
    }
    outside_ = Outside();
    ResetState();
  }
  // Overwrites the 32-bit number at `offset` of volume 0.
  void Patch(size_t offset, int32_t value) {
    std::string bytes = ReadFileBytes(fixture_.program_path);
    std::string encoded;
    EncodeInt32(value, encoded);
    bytes.replace(offset, 4, encoded);
    WriteFileBytes(fixture_.program_path, bytes);
  }
  // The offset of the first record's data length field in volume 0.
  size_t FirstDataLengthOffset() const {
    const size_t header = static_cast<size_t>(fixture_.first_record_pos) - 1;
    return header + 4 + (files_.front().name.size() + kRecordSuffix.size());
  }

  using ReferenceInstall::full_update_;
  using ReferenceInstall::Snapshot;
  using ReferenceInstall::state_;
  using ReferenceInstall::target_;
};

FixtureFile Named(std::string name, std::string record_name) {
  FixtureFile file = F(std::move(name), "contenido");
  file.record_name = std::move(record_name);
  return file;
}

HostileCase RecordName(const char* name, std::string record_name) {
  return {name,
          [record_name](HostileTest& run) {
            run.MakePackage({Named("a.txt", record_name)});
            run.InstallOld();
            // The record names no entry; the full update installs it all the same.
            run.full_update_ = true;
          },
          Verdict::kDamaged};
}

HostileCase Planted(const char* name, std::string at, char kind) {
  return {name,
          [at, kind](HostileTest& run) {
            run.MakePackage({F("a.txt", "a nuevo"), F("b.dll", "b nuevo")});
            run.InstallOld();
            run.Plant(at, kind);
          },
          Verdict::kFinished};
}

HostileCase NameLength(const char* name, int32_t length) {
  return {name,
          [length](HostileTest& run) {
            FixtureFile file = F("a.txt", "a nuevo");
            file.name_length = length;
            run.MakePackage({file});
            run.InstallOld();
          },
          Verdict::kDamaged};
}

HostileCase DataLength(const char* name, int32_t length, Verdict verdict) {
  return {name,
          [length](HostileTest& run) {
            run.MakePackage({F("a.txt", "a nuevo"), F("b.dll", "b nuevo")});
            run.Patch(run.FirstDataLengthOffset(), length);
            run.InstallOld();
          },
          verdict};
}

const std::string kLedgerName = kVersionFileName;
const std::string kLedgerTemp = kVersionTempFileName;

TEST_P(HostileTest, RefusedOrHandledWithinTheInstallation) {
  const HostileCase& c = GetParam();
  c.prepare(*this);
  if (HasFatalFailure()) return;

  // The run happens in a child process, which measures its memory and judges how the run ended;
  // what the run left on disk is examined here afterwards.
  const long growth = PeakGrowthKb([&] {
    FaultFileSystem fs(no_sync_);
    std::vector<ScriptedDialogs::Box> boxes;
    const RunOutcome seen = RunOn(fs, Answer::kCancel, &boxes, nullptr);
    bool as_expected = false;
    switch (c.verdict) {
      case Verdict::kDamaged:
        as_expected = seen.ended == ExitStatus::kBadPackage && !boxes.empty() &&
                      boxes.back().text.find("Corrompido") != std::string::npos;
        break;
      case Verdict::kEnded:
        as_expected = seen.ended.has_value() && !boxes.empty();
        break;
      case Verdict::kFinished:
      case Verdict::kExpanded:
        as_expected = seen.result == RunResult::kFinished;
        break;
    }
    if (!as_expected) _exit(3);
  });
  EXPECT_GE(growth, 0) << "the run did not end as expected, or died";
  EXPECT_LT(growth, kMemoryBoundKb) << "peak memory grew by " << growth << " kB";
  std::printf("%s: peak memory grew by %ld kB\n", c.name, growth);

  EXPECT_EQ(Outside(), outside_) << "something outside the installation changed";
  EXPECT_EQ(ReadFileBytes(Witness()), "no tocar");
  switch (c.verdict) {
    case Verdict::kDamaged:
      EXPECT_EQ(Contents(target_), before_);
      break;
    case Verdict::kEnded:
    case Verdict::kFinished:
      ExpectWholeFiles();
      break;
    case Verdict::kExpanded:
      // Only sizes: the content is a gigabyte.
      EXPECT_EQ(std::filesystem::file_size(target_ + "/a.txt"), uint64_t{1} << 30);
      EXPECT_FALSE(PathExists(target_ + "/a.txt.BAK"));
      EXPECT_FALSE(PathExists(target_ + "/a.txt.BAK.gz"));
      break;
  }
  if (c.check) c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileTest,
    ::testing::Values(
        RecordName("ParentDirectory", "../fuera.txt.BAK.gz"),
        RecordName("AbsolutePath", "/tmp/fuera.txt.BAK.gz"),
        RecordName("Backslash", "..\\fuera.txt.BAK.gz"),
        RecordName("DriveColon", "c:fuera.txt.BAK.gz"),
        RecordName("Nul", std::string("a\0b.txt.BAK.gz", 14)), RecordName("EmptyTarget", ".BAK.gz"),
        RecordName("DotTarget", "..BAK.gz"), RecordName("DotDotTarget", "...BAK.gz"),
        // Two spellings of one name (which start-up refuses before anything changes): the run
        // alone installs the first and refuses the second record, whose name does not keep the
        // spelling of the entry it matches first, before anything of it is written.
        HostileCase{"NamesDifferingInCase",
                    [](HostileTest& run) {
                      run.MakePackage({F("a.txt", "minúsculas"), Named("A.TXT", "A.TXT.BAK.gz")});
                      run.InstallOld();
                    },
                    Verdict::kEnded},
        // A record whose name is its entry's in other letter case: installed, it would leave the
        // ledger naming a file that no record wrote.
        HostileCase{"RecordInOtherCaseThanItsEntry",
                    [](HostileTest& run) {
                      run.MakePackage({Named("a.txt", "A.TXT.BAK.gz")});
                      run.InstallOld();
                    },
                    Verdict::kDamaged},
        // One folder spelled two ways: on a file system that tells case apart they would be two.
        HostileCase{"FolderSpelledTwoWays",
                    [](HostileTest& run) {
                      run.MakePackage({F("lib\\a.dll", "a"), F("LIB\\b.dll", "b")});
                      run.InstallOld();
                    },
                    Verdict::kDamaged},
        Planted("SymlinkAtCompressedCopy", "a.txt.BAK.gz", 's'),
        Planted("SymlinkAtDecompressedCopy", "a.txt.BAK", 's'),
        Planted("SymlinkAtLedger", kLedgerName, 's'),
        Planted("SymlinkAtLedgerTemporary", kLedgerTemp, 's'),
        Planted("HardLinkAtCompressedCopy", "a.txt.BAK.gz", 'h'),
        Planted("HardLinkAtDecompressedCopy", "a.txt.BAK", 'h'),
        Planted("HardLinkAtLedger", kLedgerName, 'h'),
        Planted("HardLinkAtLedgerTemporary", kLedgerTemp, 'h'),
        Planted("FifoAtCompressedCopy", "a.txt.BAK.gz", 'f'),
        Planted("FifoAtDecompressedCopy", "a.txt.BAK", 'f'),
        Planted("FifoAtLedger", kLedgerName, 'f'),
        Planted("FifoAtLedgerTemporary", kLedgerTemp, 'f'),
        Planted("DevZeroLinkAtLedger", kLedgerName, 'z'),
        // A first line of 100 MiB: reading stops at it, holding no more than the longest line
        // read, and the line is not written back.
        HostileCase{"LedgerWithAnEndlessFirstLine",
                    [](HostileTest& run) {
                      run.MakePackage({F("a.txt", "a nuevo"), F("b.dll", "b nuevo")});
                      run.InstallOld();
                      const std::string ledger = run.target_ + "/" + kLedgerName;
                      std::filesystem::resize_file(ledger, 0);
                      std::filesystem::resize_file(ledger, uint64_t{100} << 20);
                      std::FILE* f = std::fopen(ledger.c_str(), "ab");
                      ASSERT_NE(f, nullptr);
                      std::fputs("\r\n[a.txt],01/01/2020 10:00\r\n", f);
                      std::fclose(f);
                      run.Snapshot();
                    },
                    Verdict::kFinished,
                    [](HostileTest& run) {
                      const std::string ledger = run.target_ + "/" + kLedgerName;
                      EXPECT_LT(std::filesystem::file_size(ledger), 1000u);
                      EXPECT_TRUE(ReadFileBytes(ledger).starts_with("\r\n[a.txt],"));
                    }},
        HostileCase{"GigabyteOfZeros",
                    [](HostileTest& run) {
                      static const std::string member = ZerosMember(uint64_t{1} << 30);
                      FixtureFile bomb = F("a.txt", "");
                      bomb.raw_data = member;
                      run.MakePackage({bomb});
                      run.InstallOld();
                    },
                    Verdict::kExpanded},
        HostileCase{"CountFarBeyondTheRecords",
                    [](HostileTest& run) {
                      run.MakePackage({F("a.txt", "a nuevo"), F("b.dll", "b nuevo")});
                      run.InstallOld();
                      run.state_.FileCount = kMaxFileCount;
                      FileTable table(kMaxFileCount);
                      table[1] = run.state_.FileTable[1];
                      table[2] = run.state_.FileTable[2];
                      run.state_.FileTable = table;
                    },
                    Verdict::kEnded},
        NameLength("NameLengthMax", kMax), NameLength("NameLengthMin", kMin),
        NameLength("NameLengthMinusOne", -1), DataLength("DataLengthMax", kMax, Verdict::kEnded),
        DataLength("DataLengthMin", kMin, Verdict::kDamaged),
        DataLength("DataLengthMinusOne", -1, Verdict::kDamaged)),
    [](const auto& p) { return std::string(p.param.name); });

// The trailer's header position P and the header's text length T at the 32-bit limits: start-up
// refuses the package with one message, allocates nothing of the claimed size and writes nothing.
struct LimitCase {
  const char* name;
  std::optional<int32_t> header_position;
  std::optional<int32_t> text_length;
};

class HeaderLimitTest : public StartupTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(HeaderLimitTest, RefusedWithBoundedMemory) {
  PackageSpec spec;
  spec.header_position = GetParam().header_position;
  spec.text_length = GetParam().text_length;
  const std::string program = WriteProgram(spec);
  const auto before = Tree(dir_.path(), "");
  const long growth = PeakGrowthKb([&] {
    if (Run(program) == ExitStatus::kSuccess) _exit(3);
  });
  EXPECT_GE(growth, 0) << "start-up accepted the package, or died";
  EXPECT_LT(growth, kMemoryBoundKb) << "peak memory grew by " << growth << " kB";
  EXPECT_NE(Run(program), ExitStatus::kSuccess);
  EXPECT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_FALSE(windows_.Called("ShowLocationWindow"));
  EXPECT_EQ(Tree(dir_.path(), ""), before);
}

INSTANTIATE_TEST_SUITE_P(Limits, HeaderLimitTest,
                         ::testing::Values(LimitCase{"PositionMax", kMax, std::nullopt},
                                           LimitCase{"PositionMin", kMin, std::nullopt},
                                           LimitCase{"PositionMinusOne", -1, std::nullopt},
                                           LimitCase{"TextLengthMax", std::nullopt, kMax},
                                           LimitCase{"TextLengthMin", std::nullopt, kMin},
                                           LimitCase{"TextLengthMinusOne", std::nullopt, -1}),
                         [](const auto& p) { return std::string(p.param.name); });

// The settings file as something other than an ordinary file, or as a file of one endless line:
// start-up neither waits nor grows, and takes the header's directory as when there are no
// settings.
struct SettingsCase {
  const char* name;
  std::function<void(const std::string& path)> plant;
};

class HostileSettingsTest : public StartupTest, public ::testing::WithParamInterface<SettingsCase> {
};

TEST_P(HostileSettingsTest, CountAsAbsentWithBoundedMemoryAndNoWait) {
  const std::string program = WriteProgram(PackageSpec());
  GetParam().plant(dir_ / "config/Nomina.ini");
  const long growth = PeakGrowthKb([&] {
    alarm(20);  // a start-up that waits is killed, and the case fails
    if (Run(program) != ExitStatus::kSuccess) _exit(3);
    if (state_.TargetDir != "/opt/nomina" || !state_.ProgramFile.empty()) _exit(4);
    if (!windows_.Called("ShowLocationWindow")) _exit(5);
  });
  EXPECT_GE(growth, 0) << "start-up waited, failed or took the settings";
  EXPECT_LT(growth, kMemoryBoundKb) << "peak memory grew by " << growth << " kB";
  std::printf("%s: peak memory grew by %ld kB\n", GetParam().name, growth);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, HostileSettingsTest,
    ::testing::Values(
        SettingsCase{"Fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        SettingsCase{"LinkToDevZero",
                     [](const std::string& path) {
                       std::filesystem::create_symlink("/dev/zero", path);
                     }},
        SettingsCase{"Directory",
                     [](const std::string& path) { std::filesystem::create_directory(path); }},
        // 1 GiB without a line end (a sparse file), then the keys: they lie behind a line too
        // long to be read.
        SettingsCase{"GigabyteLine",
                     [](const std::string& path) {
                       WriteFileBytes(path, "[Generales]\n");
                       std::filesystem::resize_file(path, (uint64_t{1} << 30) + 12);
                       std::FILE* f = std::fopen(path.c_str(), "ab");
                       ASSERT_NE(f, nullptr);
                       std::fputs("\nDirectorio=/tmp/otro\nPrograma=otro.exe\n", f);
                       std::fclose(f);
                     }}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
