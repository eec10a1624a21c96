// An update whose files fit one at a time completes on a nearly full disk: when a copy finds no
// room, the groups that wait are put in place, which frees the space of the files they replace,
// and the write is tried again before anything is asked.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "update/run_fixture.h"

namespace actualiza {
namespace {

// A disk that holds `capacity` bytes of the target directory's files: a write beyond that fails
// for lack of room, as the system's would. Files without a name are not made here.
class SmallDisk final : public ForwardingFileSystem {
 public:
  SmallDisk(FileSystem& inner, std::string directory, uint64_t capacity)
      : ForwardingFileSystem(inner), directory_(std::move(directory)), capacity_(capacity) {}

  std::unique_ptr<Folder> WrapFolder(std::unique_ptr<Folder> folder) override {
    return std::make_unique<SmallFolder>(*this, std::move(folder));
  }

  uint64_t Used() const {
    uint64_t used = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory_)) {
      if (entry.is_regular_file()) used += entry.file_size();
    }
    return used;
  }
  int refused() const { return refused_; }

 private:
  class SmallFolder final : public ForwardingFolder {
   public:
    SmallFolder(SmallDisk& disk, std::unique_ptr<Folder> inner)
        : ForwardingFolder(disk, std::move(inner)), disk_(disk) {}
    Result<std::unique_ptr<File>> CreateExclusive(const std::string& name) override {
      return Wrap<Bounded>(inner().CreateExclusive(name), disk_);
    }
    Result<std::unique_ptr<File>> CreateUnnamed() override {
      return MakeError(OwnError::kNotSupported);
    }

   private:
    SmallDisk& disk_;
  };
  class Bounded final : public ForwardingFile {
   public:
    Bounded(std::unique_ptr<File> inner, SmallDisk& disk)
        : ForwardingFile(std::move(inner)), disk_(disk) {}
    Status Write(std::span<const std::byte> data) override {
      if (disk_.Used() + data.size() > disk_.capacity_) {
        ++disk_.refused_;
        return ErrorFromErrno(ENOSPC);
      }
      return ForwardingFile::Write(data);
    }

   private:
    SmallDisk& disk_;
  };

  std::string directory_;
  uint64_t capacity_;
  int refused_ = 0;
};

// How the groups of a case go: how many files make one, and what makes a group handed over
// durable. `fills` says whether the disk must run out of room on the way.
struct GroupCase {
  const char* name;
  size_t files;
  std::function<std::unique_ptr<GroupExecutor>()> make;
  bool fills;
};

class FullDiskTest : public RunTest, public ::testing::WithParamInterface<GroupCase> {
 protected:
  static constexpr int kFiles = 30;
  static constexpr size_t kSize = 1024;

  // Thirty installed files, each replaced by one of the same size.
  void MakeReplacements() {
    std::vector<FixtureFile> files;
    for (int i = 0; i < kFiles; ++i) {
      files.push_back(F("f" + std::to_string(i) + ".dat", Noise(kSize, static_cast<unsigned>(i))));
    }
    Make(files);
    for (const FixtureFile& file : files) {
      WriteFileBytes(JoinPath(target_, file.name), std::string(kSize, 'v'));
    }
  }

  void ExpectEveryFileNew() {
    for (const FixtureFile& file : files_) {
      EXPECT_EQ(ReadFileBytes(JoinPath(target_, file.name)), file.content) << file.name;
    }
    for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
  }
};

// Room for six more files than are installed: the groups that wait are placed whenever a write
// finds no room, in one open group and with groups in flight. A group in flight that is made
// durable only when waited for holds its four copies while the next group's copies are written,
// so that the disk fills whatever the machine's pace; on a thread of its own, the group may be
// in place before the disk fills.
TEST_P(FullDiskTest, EveryFileThatFitsAloneIsReplaced) {
  MakeReplacements();
  SmallDisk disk(fs_, target_, kFiles * kSize + 6 * kSize);
  GroupLimits limits;
  limits.files = GetParam().files;
  const std::unique_ptr<GroupExecutor> executor = GetParam().make();
  RunServices services{disk, dialogs_, view_, media_, limits, executor.get()};

  ASSERT_EQ(Procesa(state_, services), RunResult::kFinished);

  if (GetParam().fills) {
    EXPECT_GT(disk.refused(), 0) << "the disk never filled";
  }
  EXPECT_TRUE(dialogs_.boxes().empty()) << dialogs_.boxes()[0].text;
  ExpectEveryFileNew();
  EXPECT_TRUE(view_.files_text.ends_with("30 archivo(s) actualizado(s)..\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Groups, FullDiskTest,
    ::testing::Values(
        GroupCase{"OneOpenGroup", 1024, [] { return MakeInlineExecutor(); }, true},
        GroupCase{"GroupsInFlight", 4, [] { return std::make_unique<StepExecutor>(0); }, true},
        GroupCase{"GroupsOnAThread", 4, [] { return MakeThreadExecutor(); }, false}),
    [](const auto& p) { return std::string(p.param.name); });

// The same on a small file system of the machine's own kind, where the system itself runs out of
// room. It needs a loop device and the right to mount one.
class LoopMountedDiskTest : public RunTest {
 protected:
  void TearDown() override {
    if (mounted_) static_cast<void>(std::system(("umount " + mount_).c_str()));
  }

  // Makes and mounts an ext4 image of `mib` MiB; the reason why not when it cannot.
  std::string Mount(int mib) {
#ifdef _WIN32
    (void)mib;
    return "no loop devices on this system";
#else
    const std::string image = dir_ / "disco.img";
    mount_ = dir_ / "disco";
    std::filesystem::create_directories(mount_);
    const std::string quiet = " >/dev/null 2>&1";
    if (std::system(("truncate -s " + std::to_string(mib) + "M " + image + quiet).c_str()) != 0 ||
        std::system(("mkfs.ext4 -q -F -m 0 " + image + quiet).c_str()) != 0) {
      return "cannot make an ext4 image (mkfs.ext4)";
    }
    if (std::system(("mount -o loop " + image + " " + mount_ + quiet).c_str()) != 0) {
      return "cannot mount a loop device here (no privilege or no loop devices)";
    }
    mounted_ = true;
    return "";
#endif
  }

  std::string mount_;
  bool mounted_ = false;
};

// A small ext4 file system holding thirty installed files of 1 MiB and 8 MiB free; the package
// replaces all thirty with files of the same size.
TEST_F(LoopMountedDiskTest, ReplacesEveryFileOnANearlyFullFileSystem) {
  if (const std::string why = Mount(48); !why.empty()) GTEST_SKIP() << why;
  constexpr size_t kMiB = 1 << 20;
  std::vector<FixtureFile> files;
  for (int i = 0; i < 30; ++i) {
    files.push_back(F("f" + std::to_string(i) + ".dat", Noise(kMiB, static_cast<unsigned>(i))));
  }
  Make(files);
  target_ = JoinPath(mount_, "Sistema");
  std::filesystem::create_directories(target_);
  state_.TargetDir = target_;
  for (const FixtureFile& file : files) {
    WriteFileBytes(JoinPath(target_, file.name), std::string(kMiB, 'v'));
  }
  const uint64_t available = std::filesystem::space(mount_).available;
  ASSERT_GT(available, 8 * kMiB);
  WriteFileBytes(JoinPath(mount_, "relleno"), std::string(available - 8 * kMiB, 'r'));
  RunServices services{SystemFileSystem(), dialogs_, view_, media_};

  ASSERT_EQ(Procesa(state_, services), RunResult::kFinished);

  EXPECT_TRUE(dialogs_.boxes().empty()) << dialogs_.boxes()[0].text;
  for (const FixtureFile& file : files) {
    EXPECT_TRUE(ReadFileBytes(JoinPath(target_, file.name)) == file.content) << file.name;
  }
  for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
}

}  // namespace
}  // namespace actualiza
