#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "reliability/reference_install.h"

namespace actualiza {
namespace {

struct LoopMode {
  const char* name;
  ErrorKind kind;
  FaultFileSystem::Repeat repeat;  // kOnce: operation k fails; kAlways: k and every later one
  Answer answer;
};

class IoErrorLoopTest : public ReferenceInstall, public ::testing::WithParamInterface<LoopMode> {
 protected:
  // A temporary name left in the installation must be explained by the faults: a removal of it
  // that was made to fail, or a run that stopped (abandoned, or the program ended) while no
  // operation could succeed any more. The next run removes such names before it uses them.
  void ExpectNoStrayTemporary(const FaultFileSystem& fs, int k, const RunOutcome& outcome) {
    const std::vector<std::string>& log = fs.Log();
    for (const auto& [name, content] : Contents(target_)) {
      if (!IsTemporary(name) && name != kVersionTempFileName) continue;
      const std::string removal = "remove " + JoinPath(target_, name);
      bool removal_failed = false;
      if (GetParam().repeat == FaultFileSystem::Repeat::kOnce) {
        removal_failed = log.size() >= static_cast<size_t>(k) && log[k - 1] == removal;
      } else {
        for (size_t i = k - 1; i < log.size(); ++i) removal_failed |= log[i] == removal;
        removal_failed |= outcome.ended.has_value() || outcome.result == RunResult::kAbandoned;
      }
      EXPECT_TRUE(removal_failed) << name << " left behind";
    }
  }
};

TEST_P(IoErrorLoopTest, EveryOperationOfTheRunFails) {
  const LoopMode& mode = GetParam();
  FaultFileSystem counter(no_sync_);
  std::string reference_list;
  std::vector<ScriptedDialogs::Box> boxes;
  ASSERT_EQ(RunOn(counter, Answer::kRetry, &boxes, &reference_list).result, RunResult::kFinished);
  ASSERT_TRUE(boxes.empty());
  ASSERT_EQ(reference_list, " a.txt\r\n c.cfg\r\n d.dat\r\n3 archivo(s) actualizado(s)..\r\n");
  const std::map<std::string, std::string> reference = Contents(target_);
  const int operations = counter.Count(FsOp::kAny);
  std::printf("%s: %d file operations in a fault-free run\n", mode.name, operations);

  int repeated_steps = 0;
  for (int k = 1; k <= operations; ++k) {
    SCOPED_TRACE("operation " + std::to_string(k) + ": " + counter.Log()[k - 1]);
    Install();
    FaultFileSystem fs(no_sync_);
    fs.AddRule({FsOp::kAny, k, mode.kind, mode.repeat});
    std::string list;
    const RunOutcome outcome = RunOn(fs, mode.answer, &boxes, &list);
    ExpectWholeFiles();
    ExpectNoStrayTemporary(fs, k, outcome);
    bool asked = false;
    for (const auto& box : boxes) {
      asked |= box.buttons == Buttons::kRetryCancel && !box.text.starts_with("Inserte el disco");
    }
    if (mode.answer == Answer::kRetry && asked) {
      // The failed step was repeated: the run is the fault-free run.
      ++repeated_steps;
      EXPECT_EQ(outcome.result, RunResult::kFinished);
      EXPECT_EQ(list, reference_list);
      EXPECT_EQ(Contents(target_), reference);
    }
  }
  if (mode.answer == Answer::kRetry) {
    std::printf("%s: %d of them repeated after a failure\n", mode.name, repeated_steps);
    // Most operations are steps under the policy; the others are the ledger's reading and the
    // probes and removals that report nothing.
    EXPECT_GT(repeated_steps, operations / 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, IoErrorLoopTest,
    ::testing::Values(LoopMode{"AccessOnceRetried", ErrorKind::kAccess,
                               FaultFileSystem::Repeat::kOnce, Answer::kRetry},
                      LoopMode{"OtherOnceRetried", ErrorKind::kOther,
                               FaultFileSystem::Repeat::kOnce, Answer::kRetry},
                      LoopMode{"AccessFromThereOnCancelled", ErrorKind::kAccess,
                               FaultFileSystem::Repeat::kAlways, Answer::kCancel},
                      LoopMode{"OtherFromThereOnCancelled", ErrorKind::kOther,
                               FaultFileSystem::Repeat::kAlways, Answer::kCancel}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
