#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "reliability/reference_install.h"

namespace actualiza {
namespace {

constexpr int kStopped = 75;

// The new copies are put in place in groups of at most `files` files: all together, or one by
// one, so that replacements of one run are made durable apart, on both sides of a volume's end.
// The new file is written under a temporary name, or, where the file system allows, without a
// name until it takes its own.
struct CrashCase {
  size_t files;
  bool unnamed;
  bool folders = false;  // three files in folders, one of them made by the run
};

class CrashConsistencyTest : public ReferenceInstall,
                             public ::testing::WithParamInterface<CrashCase> {
 protected:
  void SetUp() override {
    folders_ = GetParam().folders;
    ReferenceInstall::SetUp();
    group_limits_.files = GetParam().files;
  }
};

// The process stops right after each file operation of the update, with no clean-up of any kind
// (what was written stays in the page cache, as after a crash of the program). The directory must
// be sound at that moment, and a second run must bring it to the state of an undisturbed run.
TEST_P(CrashConsistencyTest, StopAfterEveryOperationThenRunAgain) {
  FaultFileSystem counter(no_sync_);
  counter.AllowUnnamed(GetParam().unnamed);
  ASSERT_EQ(RunOn(counter, Answer::kRetry, nullptr, nullptr).result, RunResult::kFinished);
  const std::map<std::string, std::string> reference = Files();
  const int operations = counter.Count(FsOp::kAny);
  // The sweep stops, too, while replaced files are held to be let go beside the run.
  EXPECT_GT(counter.Count(FsOp::kHold), 0);
  std::printf("%d stopping points\n", operations);

  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE("stopped after operation " + std::to_string(k) + ": " + counter.Log()[k - 1]);
    Install();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      FaultFileSystem fs(no_sync_);
      fs.AllowUnnamed(GetParam().unnamed);
      fs.AfterOperation(k, [] { _exit(kStopped); });
      RunOn(fs, Answer::kRetry, nullptr, nullptr);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kStopped);

    ExpectWholeFiles();

    ResetState();
    FaultFileSystem fs(no_sync_);
    fs.AllowUnnamed(GetParam().unnamed);
    EXPECT_EQ(RunOn(fs, Answer::kRetry, nullptr, nullptr).result, RunResult::kFinished);
    EXPECT_EQ(Files(), reference);
    EXPECT_EQ(Outside(), outside_);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, CrashConsistencyTest,
                         ::testing::Values(CrashCase{256, false}, CrashCase{1, false},
                                           CrashCase{256, true}, CrashCase{1, true},
                                           CrashCase{256, true, true}),
                         [](const auto& p) {
                           return "UpTo" + std::to_string(p.param.files) + "Files" +
                                  (p.param.unnamed ? "NewWithoutName" : "") +
                                  (p.param.folders ? "InFolders" : "");
                         });

}  // namespace
}  // namespace actualiza
