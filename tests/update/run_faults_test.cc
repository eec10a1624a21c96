#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "update/procesa.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

// Content that does not compress, so that records are as large as the files and cross volume
// ends.
std::string Noise(size_t length, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(length, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// Four files in a package of several volumes, and an installation that holds some of them.
class MultiVolumeRunTest : public RunTest {
 protected:
  void SetUp() override {
    FixtureOptions options;
    options.volume_size = 2600;
    Make({F("a.txt", Noise(3000, 1)), F("b.dll", Noise(2500, 2)), F("c.cfg", "config nueva"),
          F("d.dat", Noise(1800, 3))},
         options);
    ASSERT_GE(fixture_.volume_paths.size(), 3u);
  }

  // Files in `current` are installed in their new version and recorded so; the others are in
  // an old version, or absent (c.cfg), with no line or an old one.
  void Prepare(const std::set<std::string>& current) {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    std::vector<std::string> ledger = {"sello viejo"};
    for (const FixtureFile& file : files_) {
      if (current.count(file.name)) {
        WriteFileBytes(JoinPath(target_, file.name), file.content);
        ledger.push_back("[" + file.name + "]," + kNewDate);
      } else if (file.name == "a.txt") {
        WriteFileBytes(JoinPath(target_, file.name), "a viejo");
        ledger.push_back("[a.txt],01/01/2020 10:00");
      } else if (file.name != "c.cfg") {
        WriteFileBytes(JoinPath(target_, file.name), file.name + " viejo");
      }
    }
    ledger.push_back("[viejo.ini],01/01/2020 10:00");
    ledger.push_back("[otro.txt],02/02/2021 11:11");
    WriteLedger(ledger);
    before_ = Contents(target_);
    ResetState();
  }

  std::map<std::string, std::string> before_;
};

TEST_F(MultiVolumeRunTest, PassingOverAnySetOfRecordsInstallsTheOthersExactly) {
  const std::vector<std::string> names = {"a.txt", "b.dll", "c.cfg", "d.dat"};
  for (unsigned mask = 0; mask < 16; ++mask) {
    std::set<std::string> current;
    std::string expected_list;
    for (size_t i = 0; i < names.size(); ++i) {
      if (mask & (1u << i)) {
        current.insert(names[i]);
      } else {
        expected_list += " " + names[i] + "\r\n";
      }
    }
    SCOPED_TRACE("current files, mask " + std::to_string(mask));
    Prepare(current);
    view_ = RecordingProgressView();
    dialogs_ = ScriptedDialogs();

    EXPECT_EQ(Run().result, RunResult::kFinished);

    EXPECT_TRUE(dialogs_.boxes().empty());
    for (const FixtureFile& file : files_) {
      EXPECT_EQ(ReadFileBytes(JoinPath(target_, file.name)), file.content) << file.name;
    }
    const size_t updated = 4 - current.size();
    expected_list += std::to_string(updated) + " archivo(s) actualizado(s)..\r\n";
    if (updated == 0) expected_list += "Los archivos ya están actualizados.";
    EXPECT_EQ(view_.files_text, expected_list);
  }
}

// A run under injected faults, on its own file system, dialogs and view.
struct FaultRun {
  RunOutcome outcome;
  std::vector<ScriptedDialogs::Box> boxes;
  std::string list;
};

enum class Answering { kRetry, kCancel };

struct FaultMode {
  const char* name;
  ErrorKind kind;
  FaultFileSystem::Repeat repeat;
  Answering answer;
};

class FaultSweepTest : public MultiVolumeRunTest, public ::testing::WithParamInterface<FaultMode> {
 protected:
  FaultRun RunWith(const std::optional<FaultFileSystem::Rule>& rule, FaultFileSystem* counted) {
    Prepare({"b.dll"});
    FaultFileSystem fs(no_sync_);
    FaultFileSystem& used = counted != nullptr ? *counted : fs;
    if (rule) used.AddRule(*rule);
    ScriptedDialogs dialogs;
    const Answering answering = GetParam().answer;
    dialogs.SetDefaultAnswer([answering](const ScriptedDialogs::Box& box) {
      switch (box.buttons) {
        case Buttons::kRetryCancel:
          return answering == Answering::kRetry ? Answer::kRetry : Answer::kCancel;
        case Buttons::kYesNo:
          return Answer::kYes;
        case Buttons::kOk:
          return Answer::kOk;
      }
      return Answer::kOk;
    });
    RecordingProgressView view;
    MountedMedia drive(used, {dir_ / "sin_medios"});
    RunServices services{used, dialogs, view, drive};
    FaultRun run;
    try {
      run.outcome.result = Procesa(state_, services);
    } catch (const ProgramEnded& ended) {
      run.outcome.ended = ended.status;
    }
    run.boxes = dialogs.boxes();
    run.list = view.files_text;
    return run;
  }

  // What must hold however the run went: each installed file is whole in its old or its new
  // version (or absent as before), the ledger records the package's date only for files that
  // hold the package's version, and no temporary copy is left unless its removal itself was
  // made to fail or the program ended while writing it.
  void ExpectSound(const FaultRun& run, FsOp op) {
    const std::map<std::string, std::string> after = Contents(target_);
    for (const FixtureFile& file : files_) {
      auto now = after.find(file.name);
      auto was = before_.find(file.name);
      if (now == after.end()) {
        EXPECT_TRUE(was == before_.end()) << file.name << " disappeared";
        continue;
      }
      const bool is_new = now->second == file.content;
      const bool is_old = was != before_.end() && now->second == was->second;
      EXPECT_TRUE(is_new || is_old) << file.name << " is neither its old nor its new version";
    }
    std::istringstream ledger(after.count(kLedger) ? after.at(kLedger) : "");
    std::string line;
    std::getline(ledger, line);
    while (std::getline(ledger, line)) {
      for (const FixtureFile& file : files_) {
        if (!line.starts_with("[" + file.name + "]," + kNewDate)) continue;
        ASSERT_TRUE(after.count(file.name)) << line;
        EXPECT_EQ(after.at(file.name), file.content) << "the ledger claims " << line;
      }
    }
    const bool removal_failed = op == FsOp::kRemove || op == FsOp::kAny;
    const bool may_leave = removal_failed || run.outcome.ended.has_value() ||
                           run.outcome.result == RunResult::kAbandoned;
    for (const auto& [name, content] : after) {
      if (IsTemporary(name)) {
        EXPECT_TRUE(removal_failed || run.outcome.ended.has_value()) << name << " left behind";
      }
      if (name == kVersionTempFileName) {
        EXPECT_TRUE(may_leave) << name << " left behind";
      }
    }
  }
};

TEST_P(FaultSweepTest, EveryFileOperationFailing) {
  const FaultMode& mode = GetParam();
  // The reference: the same run without faults.
  FaultFileSystem counter(no_sync_);
  FaultRun reference = RunWith(std::nullopt, &counter);
  ASSERT_EQ(reference.outcome.result, RunResult::kFinished);
  ASSERT_TRUE(reference.boxes.empty());
  const std::map<std::string, std::string> reference_contents = Contents(target_);
  ASSERT_EQ(reference.list, " a.txt\r\n c.cfg\r\n d.dat\r\n3 archivo(s) actualizado(s)..\r\n");

  int policy_steps = 0;
  for (int o = 0; o < kFsOpCount; ++o) {
    const FsOp op = static_cast<FsOp>(o);
    for (int k = 1; k <= counter.Count(op); ++k) {
      SCOPED_TRACE(std::string(FsOpName(op)) + " #" + std::to_string(k));
      FaultRun run = RunWith(FaultFileSystem::Rule{op, k, mode.kind, mode.repeat}, nullptr);
      ExpectSound(run, op);
      bool policy_box = false;
      for (const auto& box : run.boxes) {
        policy_box = policy_box || (box.buttons == Buttons::kRetryCancel &&
                                    !box.text.starts_with("Inserte el disco"));
      }
      if (mode.answer == Answering::kRetry && policy_box) {
        // A step of the run that failed once and was repeated: nothing differs.
        ++policy_steps;
        EXPECT_EQ(run.outcome.result, RunResult::kFinished);
        EXPECT_EQ(run.list, reference.list);
        EXPECT_EQ(Contents(target_), reference_contents);
      }
    }
  }
  // The sweep reached the run's own steps, not only the operations that report no error.
  if (mode.answer == Answering::kRetry) {
    EXPECT_GT(policy_steps, 30);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FaultSweepTest,
    ::testing::Values(FaultMode{"OtherOnceRetried", ErrorKind::kOther,
                                FaultFileSystem::Repeat::kOnce, Answering::kRetry},
                      FaultMode{"AccessOnceRetried", ErrorKind::kAccess,
                                FaultFileSystem::Repeat::kOnce, Answering::kRetry},
                      FaultMode{"OtherAlwaysCancelled", ErrorKind::kOther,
                                FaultFileSystem::Repeat::kAlways, Answering::kCancel},
                      FaultMode{"AccessAlwaysCancelled", ErrorKind::kAccess,
                                FaultFileSystem::Repeat::kAlways, Answering::kCancel}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
