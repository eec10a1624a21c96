// Records of volume 0 are inflated ahead of the run, on a thread of its own, from a handle of
// the thread's own. What that handle reads is only a guess: the run installs what its own stream
// hands over, and only the records it is to install are inflated ahead.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "doubles/forwarding_file_system.h"
#include "support/noise.h"
#include "update/inflate_ahead.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

// The file system the threads read through: volume 0 is read from `instead` when given, and
// the reads of a record's data are counted: those longer than the window the headers are read
// through.
class AheadReads final : public ForwardingFileSystem {
 public:
  AheadReads(std::string volume, std::string instead)
      : ForwardingFileSystem(SystemFileSystem()),
        volume_(std::move(volume)),
        instead_(std::move(instead)) {}

  Result<std::unique_ptr<File>> OpenRead(const std::string& path) override {
    const std::string& from = path == volume_ && !instead_.empty() ? instead_ : path;
    return Wrap<CountingFile>(ForwardingFileSystem::OpenRead(from), data_reads_);
  }
  size_t data_reads() const { return data_reads_; }

 private:
  class CountingFile final : public ForwardingFile {
   public:
    CountingFile(std::unique_ptr<File> inner, std::atomic<size_t>& data_reads)
        : ForwardingFile(std::move(inner)), data_reads_(data_reads) {}
    Result<size_t> ReadAt(uint64_t offset, std::span<std::byte> buffer) override {
      if (buffer.size() > static_cast<size_t>(InflateAhead::kWindow)) ++data_reads_;
      return ForwardingFile::ReadAt(offset, buffer);
    }

   private:
    std::atomic<size_t>& data_reads_;
  };

  const std::string volume_;
  const std::string instead_;
  std::atomic<size_t> data_reads_{0};
};

class InflateAheadTest : public RunTest {
 protected:
  RunOutcome RunReadingAheadThrough(AheadReads& reads) {
    RunServices services{fs_, dialogs_, view_, media_};
    services.read_ahead_file_system = &reads;
    return Run(services);
  }
};

// Volume 0 changes under the thread: it reads another package of the same layout whose second
// file differs in content but not in length (noise is stored, not compressed), and inflates it
// whole. The run installs the bytes of its own stream, the publisher's. The records are larger
// than the window the headers are read through, so that their data is read on its own.
TEST_F(InflateAheadTest, AGuessFromOtherBytesIsNeverInstalled) {
  const auto files = [](unsigned seed) {
    return std::vector<FixtureFile>{F("a.txt", "primero"), F("b.bin", Noise(100000, seed)),
                                    F("c.bin", Noise(120000, 7)), F("d.txt", "ultimo")};
  };
  std::filesystem::create_directories(dir_ / "otro");
  Result<Fixture> other = MakeFixture(dir_ / "otro", files(2));
  ASSERT_TRUE(other.ok()) << other.error().description;
  Make(files(1));
  ASSERT_EQ(std::filesystem::file_size(other->program_path),
            std::filesystem::file_size(fixture_.program_path));
  AheadReads reads(fixture_.program_path, other->program_path);

  ASSERT_EQ(RunReadingAheadThrough(reads).result, RunResult::kFinished);

  EXPECT_EQ(reads.data_reads(), 2u);  // the other b.bin and c.bin were read, and inflated whole
  std::map<std::string, std::string> installed = Contents(target_);
  installed.erase(kLedger);
  std::map<std::string, std::string> expected;
  for (const FixtureFile& file : files(1)) expected[file.name] = file.content;
  for (const auto& [name, content] : expected) {
    EXPECT_TRUE(installed[name] == content) << name << " holds other bytes than its record's";
  }
  EXPECT_EQ(installed.size(), expected.size());
  EXPECT_TRUE(dialogs_.boxes().empty());
}

// A file the ledger gives as current is passed over by the run, and its record is not inflated
// ahead either: the thread reads its header and goes on. The records before and behind it are.
TEST_F(InflateAheadTest, OnlyRecordsTheRunInstallsAreInflatedAhead) {
  Make({F("a.txt", "primero"), F("b.bin", Noise(100000, 1)), F("c.bin", Noise(100000, 2)),
        F("d.bin", Noise(100000, 3))});
  WriteFileBytes(JoinPath(target_, "c.bin"), Noise(100000, 2));
  WriteLedger({"sello anterior", std::string("[c.bin],") + kNewDate});
  ResetState();
  AheadReads reads(fixture_.program_path, "");

  ASSERT_EQ(RunReadingAheadThrough(reads).result, RunResult::kFinished);

  EXPECT_EQ(view_.files_text, " a.txt\r\n b.bin\r\n d.bin\r\n3 archivo(s) actualizado(s)..\r\n");
  // The data of b.bin and d.bin; c.bin's not at all.
  EXPECT_EQ(reads.data_reads(), 2u);
  EXPECT_TRUE(ReadFileBytes(JoinPath(target_, "d.bin")) == Noise(100000, 3));
}

}  // namespace
}  // namespace actualiza
