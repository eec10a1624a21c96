// A continuation volume changed in place after start-up checked it: the run hashes the bytes it
// installs, and no file whose bytes came from that volume takes its name, whatever the groups'
// limits, before the volume has matched the publisher's digest. It does not, so the run ends as
// damaged with those files unnamed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "package/publisher_block.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

class VouchedVolumeTest : public RunTest {
 protected:
  // Two packages of one layout whose last volume differs in the content of one small file, of
  // the same length, so that the other volume holds sound gzip members that inflate whole.
  void MakeTwins(const std::string& last_content) {
    FixtureOptions options;
    options.volume_size = 2500;
    const auto files = [&](const std::string& content) {
      return std::vector<FixtureFile>{F("a.txt", "primero"), F("grande.bin", Noise(3000, 1)),
                                      F("c.txt", content), F("d.txt", "ultimo")};
    };
    std::filesystem::create_directories(dir_ / "otro");
    Result<Fixture> other = MakeFixture(dir_ / "otro", files(last_content), options);
    ASSERT_TRUE(other.ok()) << other.error().description;
    other_ = *other;
    Make(files("del publicador"), options);
    ASSERT_EQ(fixture_.volume_paths.size(), 2u);
    ASSERT_EQ(other_.volume_paths.size(), 2u);
  }

  // The digest of the publisher's last volume, as start-up takes it from the publisher's block.
  void TakeDigests() {
    Result<std::unique_ptr<File>> volume = SystemFileSystem().OpenRead(fixture_.volume_paths[1]);
    ASSERT_TRUE(volume.ok());
    Result<uint64_t> length = (*volume)->Length();
    ASSERT_TRUE(length.ok());
    Result<Sha256Digest> digest = DigestFile(**volume, *length);
    ASSERT_TRUE(digest.ok());
    state_.VolumeDigests = std::vector<Sha256Digest>{*digest};
  }

  // Groups of one file, each handed over and named as soon as the next record comes.
  RunOutcome RunInGroupsOfOne() {
    StepExecutor executor(100);
    RunServices services{
        fs_, dialogs_, view_, media_, GroupLimits{1, 1u << 30, std::chrono::hours(1)}, &executor};
    return Run(services);
  }

  Fixture other_;
};

TEST_F(VouchedVolumeTest, AVolumeChangedAfterStartUpNamesNoneOfItsFiles) {
  MakeTwins("de otra persona");
  TakeDigests();
  // The volume beside the program is replaced after start-up checked it.
  WriteFileBytes(fixture_.volume_paths[1], ReadFileBytes(other_.volume_paths[1]));

  RunOutcome outcome = RunInGroupsOfOne();

  ASSERT_EQ(outcome.ended, ExitStatus::kBadPackage);
  ASSERT_FALSE(dialogs_.boxes().empty());
  EXPECT_TRUE(dialogs_.boxes().back().text.starts_with("Archivo: " + fixture_.volume_paths[1] +
                                                      " Corrompido"))
      << dialogs_.boxes().back().text;
  // The file of volume 0 is the publisher's; nothing whose bytes came from the other volume
  // stands under any name, and none of it is listed.
  const std::map<std::string, std::string> files = Contents(target_);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_EQ(files.count("a.txt"), 1u);
  for (const char* name : {"grande.bin", "c.txt", "d.txt"}) {
    EXPECT_EQ(view_.FilesText().find(name), std::string::npos) << name;
  }
}

TEST_F(VouchedVolumeTest, TheSameVolumeUnchangedInstallsEveryFile) {
  MakeTwins("de otra persona");
  TakeDigests();

  RunOutcome outcome = RunInGroupsOfOne();

  ASSERT_EQ(outcome.result, RunResult::kFinished);
  EXPECT_TRUE(dialogs_.boxes().empty());
  for (const FixtureFile& file : files_) {
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, file.name)), file.content) << file.name;
  }
}

}  // namespace
}  // namespace actualiza
