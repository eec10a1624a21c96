#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "reliability/reference_install.h"

namespace actualiza {
namespace {

// How the faults fall on the run's file operations.
enum class Faults {
  kOnce,            // operation k alone fails
  kOperationKind,   // call k of one kind of operation and every later call of that kind fail
  kFromThereOn,     // operation k and every later operation fail, as when the disk goes
};

struct LoopMode {
  const char* name;
  ErrorKind kind;
  Faults faults;
  Answer answer;  // to every Retry/Cancel box
};

// The reference installation in a package of three volumes: the end of volume 0 falls inside
// a.txt, which is installed, and the end of volume 1 inside b.dll, which is passed over.
class IoErrorLoopTest : public ReferenceInstall, public ::testing::WithParamInterface<LoopMode> {
 protected:
  void SetUp() override {
    FixtureOptions options;
    options.volume_size = 1600;
    Make({F("a.txt", Noise(1500, 1)), F("b.dll", Noise(1200, 2)), F("c.cfg", "config nueva"),
          F("d.dat", Noise(900, 3)), F("e.ini", "sin cambios")},
         options);
    ASSERT_EQ(fixture_.volume_paths.size(), 3u);
    Sentinel();
    Install();
  }

  // Every run under faults in this test: the fault rules and what they did.
  struct FaultRun {
    RunOutcome outcome;
    std::vector<ScriptedDialogs::Box> boxes;
    std::string list;
    std::set<std::string> failed_calls;  // "operation path" of each call made to fail
  };

  FaultRun RunUnder(const FaultFileSystem::Rule& rule) {
    Install();
    FaultFileSystem fs(no_sync_);
    fs.AddRule(rule);
    FaultRun run;
    run.outcome = RunOn(fs, GetParam().answer, &run.boxes, &run.list);
    const std::vector<std::string>& log = fs.Log();
    const std::string prefix = std::string(FsOpName(rule.op)) + " ";
    int seen = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      const bool counted = rule.op == FsOp::kAny || log[i].starts_with(prefix);
      if (!counted) continue;
      ++seen;
      const bool failed = rule.repeat == FaultFileSystem::Repeat::kOnce ? seen == rule.nth
                                                                        : seen >= rule.nth;
      if (failed) run.failed_calls.insert(log[i]);
    }
    return run;
  }

  // Whatever the faults, every file is whole, the ledger claims only what the directory holds,
  // nothing outside the installation changed, and a temporary name is left in the installation
  // only where the faults explain it: its own removal was made to fail, the program ended, or
  // (the ledger's temporary only) the run was abandoned. The next run removes such names.
  void ExpectSound(const FaultRun& run) {
    ExpectWholeFiles();
    for (const auto& [name, content] : Contents(target_)) {
      const bool copy = IsTemporary(name);
      const bool ledger = name == kVersionTempFileName;
      if (!copy && !ledger) continue;
      const bool removal_failed = run.failed_calls.contains("remove " + JoinPath(target_, name));
      const bool abandoned = run.outcome.result == RunResult::kAbandoned;
      EXPECT_TRUE(removal_failed || run.outcome.ended.has_value() || (ledger && abandoned))
          << name << " left behind";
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

  // Operation k overall, or call k of each kind of operation.
  std::vector<FaultFileSystem::Rule> rules;
  const auto repeat = mode.faults == Faults::kOnce ? FaultFileSystem::Repeat::kOnce
                                                   : FaultFileSystem::Repeat::kAlways;
  if (mode.faults == Faults::kOperationKind) {
    for (int o = 0; o < kFsOpCount; ++o) {
      const FsOp op = static_cast<FsOp>(o);
      for (int k = 1; k <= counter.Count(op); ++k) rules.push_back({op, k, mode.kind, repeat});
    }
  } else {
    for (int k = 1; k <= operations; ++k) rules.push_back({FsOp::kAny, k, mode.kind, repeat});
  }

  int repeated_steps = 0;
  for (const FaultFileSystem::Rule& rule : rules) {
    SCOPED_TRACE(std::string(FsOpName(rule.op)) + " #" + std::to_string(rule.nth));
    const FaultRun run = RunUnder(rule);
    ExpectSound(run);
    bool asked = false;
    for (const auto& box : run.boxes) {
      asked |= box.buttons == Buttons::kRetryCancel && !box.text.starts_with("Inserte el disco");
    }
    if (mode.answer == Answer::kRetry && asked) {
      // The failed step was repeated: the run is the fault-free run.
      ++repeated_steps;
      EXPECT_EQ(run.outcome.result, RunResult::kFinished);
      EXPECT_EQ(run.list, reference_list);
      EXPECT_EQ(Contents(target_), reference);
    }
  }
  std::printf("%s: %zu runs under faults, %d file operations in a fault-free run\n", mode.name,
              rules.size(), operations);
  if (mode.answer == Answer::kRetry) {
    std::printf("%s: %d of them repeated after a failure\n", mode.name, repeated_steps);
    // Most operations are steps under the policy; the others are the ledger's reading and the
    // probes and removals that report nothing.
    EXPECT_GT(repeated_steps, operations / 3);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, IoErrorLoopTest,
    ::testing::Values(
        LoopMode{"AccessOnceRetried", ErrorKind::kAccess, Faults::kOnce, Answer::kRetry},
        LoopMode{"OtherOnceRetried", ErrorKind::kOther, Faults::kOnce, Answer::kRetry},
        LoopMode{"AccessOperationKindCancelled", ErrorKind::kAccess, Faults::kOperationKind,
                 Answer::kCancel},
        LoopMode{"OtherOperationKindCancelled", ErrorKind::kOther, Faults::kOperationKind,
                 Answer::kCancel},
        LoopMode{"AccessFromThereOnCancelled", ErrorKind::kAccess, Faults::kFromThereOn,
                 Answer::kCancel},
        LoopMode{"OtherFromThereOnCancelled", ErrorKind::kOther, Faults::kFromThereOn,
                 Answer::kCancel}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
