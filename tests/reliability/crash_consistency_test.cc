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

// The new copies are put in place in groups of at most this many files: all together, or one by
// one, so that replacements of one run are made durable apart, on both sides of a volume's end.
class CrashConsistencyTest : public ReferenceInstall, public ::testing::WithParamInterface<size_t> {
 protected:
  void SetUp() override {
    ReferenceInstall::SetUp();
    group_limits_.files = GetParam();
  }
};

// The process stops right after each file operation of the update, with no clean-up of any kind
// (what was written stays in the page cache, as after a crash of the program). The directory must
// be sound at that moment, and a second run must bring it to the state of an undisturbed run.
TEST_P(CrashConsistencyTest, StopAfterEveryOperationThenRunAgain) {
  FaultFileSystem counter(no_sync_);
  ASSERT_EQ(RunOn(counter, Answer::kRetry, nullptr, nullptr).result, RunResult::kFinished);
  const std::map<std::string, std::string> reference = Contents(target_);
  const int operations = counter.Count(FsOp::kAny);
  std::printf("%d stopping points\n", operations);

  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE("stopped after operation " + std::to_string(k) + ": " + counter.Log()[k - 1]);
    Install();
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      FaultFileSystem fs(no_sync_);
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
    EXPECT_EQ(RunOn(fs, Answer::kRetry, nullptr, nullptr).result, RunResult::kFinished);
    EXPECT_EQ(Contents(target_), reference);
    EXPECT_EQ(Outside(), outside_);
  }
}

INSTANTIATE_TEST_SUITE_P(Groups, CrashConsistencyTest, ::testing::Values(size_t{256}, size_t{1}),
                         [](const auto& p) { return "UpTo" + std::to_string(p.param) + "Files"; });

}  // namespace
}  // namespace actualiza
