// The run's groups of copies on their way into place, with the interleaving of the work beside
// the run chosen by the test: at once, on a thread, only when waited for, or held after a given
// number of steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/run_leftovers.h"
#include "update/group_pipeline.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

class PipelineTest : public RunTest {
 protected:
  std::ptrdiff_t At(const std::string& entry) const {
    const std::vector<std::string>& log = fs_.Log();
    return std::find(log.begin(), log.end(), entry) - log.begin();
  }
  std::ptrdiff_t End() const { return static_cast<std::ptrdiff_t>(fs_.Log().size()); }
  std::string T(const std::string& name) const { return JoinPath(target_, name); }

  RunOutcome RunWith(GroupExecutor& executor, size_t files_per_group) {
    GroupLimits limits;
    limits.files = files_per_group;
    RunServices services{fs_, dialogs_, view_, media_, limits, &executor};
    return Run(services);
  }
};

// A group of three new files without a name is durable and two of them are named beside the run
// when the program ends: the names given go, the copies vanish, nothing of the group stays.
TEST_F(PipelineTest, LeavingWhileAGroupIsDurableAndPartlyNamedUndoesIt) {
  if (!MakesUnnamedFiles(target_)) GTEST_SKIP() << "no files without a name here";
  fs_.AllowUnnamed(true);
  Make({F("n1.txt", "uno"), F("n2.txt", "dos"), F("n3.txt", "tres"), F("n4.txt", "cuatro")});
  // The leave path of the program's end: the run's staged work and temporaries go, then it ends.
  StepExecutor executor(3, [] {
    RunLeftovers::Current().RemoveAll();
    throw ProgramEnded{ExitStatus::kUserLeft};
  });

  const RunOutcome outcome = RunWith(executor, 3);

  ASSERT_EQ(outcome.ended, ExitStatus::kUserLeft);
  const std::string dir = JoinPath(target_, "");
  EXPECT_LT(At("sync " + dir + "*1"), At("link " + dir + "*1 -> " + T("n1.txt")));
  EXPECT_LT(At("link " + dir + "*2 -> " + T("n2.txt")), At("remove " + T("n1.txt")));
  EXPECT_LT(At("remove " + T("n1.txt")), End());
  EXPECT_LT(At("remove " + T("n2.txt")), End());
  EXPECT_EQ(At("link " + dir + "*3 -> " + T("n3.txt")), End());
  EXPECT_TRUE(Contents(target_).empty()) << Contents(target_).begin()->first;
  EXPECT_EQ(view_.files_text, "");
}

struct ExecutorCase {
  const char* name;
  std::function<std::unique_ptr<GroupExecutor>()> make;
  friend void PrintTo(const ExecutorCase& c, std::ostream* out) { *out << c.name; }
};

class PipelineOrderTest : public PipelineTest,
                          public ::testing::WithParamInterface<ExecutorCase> {};

// New files without a name and replacements mixed in groups of three: every copy is durable
// before it takes its name, names are given in record order (a new file after a replacement is
// named only once the replacement is in place), and the list follows the records.
TEST_P(PipelineOrderTest, DurableBeforeNamedNamesInRecordOrder) {
  if (!MakesUnnamedFiles(target_)) GTEST_SKIP() << "no files without a name here";
  fs_.AllowUnnamed(true);
  Make({F("n1.txt", "n1"), F("r1.txt", "r1"), F("n2.txt", "n2"), F("r2.txt", "r2"),
        F("n3.txt", "n3"), F("n4.txt", "n4")});
  WriteFileBytes(T("r1.txt"), "viejo");
  WriteFileBytes(T("r2.txt"), "viejo");
  std::unique_ptr<GroupExecutor> executor = GetParam().make();

  ASSERT_EQ(RunWith(*executor, 3).result, RunResult::kFinished);

  const std::string dir = JoinPath(target_, "");
  const std::ptrdiff_t ledger = At("create " + T(kVersionTempFileName));
  ASSERT_LT(ledger, End());
  // Unnamed copies are numbered in the order they were made: n1, n2, n3, n4.
  const std::vector<std::string> news = {"n1.txt", "n2.txt", "n3.txt", "n4.txt"};
  for (size_t i = 0; i < news.size(); ++i) {
    SCOPED_TRACE(news[i]);
    const std::string copy = dir + "*" + std::to_string(i + 1);
    const std::ptrdiff_t linked = At("link " + copy + " -> " + T(news[i]));
    EXPECT_LT(At("sync " + copy), linked);
    EXPECT_LT(linked, ledger);
  }
  for (const char* replaced : {"r1.txt", "r2.txt"}) {
    SCOPED_TRACE(replaced);
    const std::string copy = T(std::string(replaced) + ".BAK");
    EXPECT_LT(At("sync " + copy), At("rename " + copy + " -> " + T(replaced)));
  }
  EXPECT_GT(At("link " + dir + "*2 -> " + T("n2.txt")),
            At("rename " + T("r1.txt.BAK") + " -> " + T("r1.txt")));
  EXPECT_EQ(view_.files_text,
            " n1.txt\r\n r1.txt\r\n n2.txt\r\n r2.txt\r\n n3.txt\r\n n4.txt\r\n"
            "6 archivo(s) actualizado(s)..\r\n");
  for (const std::string name : {"n1.txt", "r1.txt", "n2.txt", "r2.txt", "n3.txt", "n4.txt"}) {
    EXPECT_EQ(ReadFileBytes(T(name)), name.substr(0, 2));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Executors, PipelineOrderTest,
    ::testing::Values(ExecutorCase{"AtOnce", [] { return MakeInlineExecutor(); }},
                      ExecutorCase{"OnAThread", [] { return MakeThreadExecutor(); }},
                      ExecutorCase{"WhenWaitedFor",
                                   [] { return std::make_unique<StepExecutor>(0); }},
                      ExecutorCase{"DurableNotNamed",
                                   [] { return std::make_unique<StepExecutor>(1); }}),
    [](const auto& p) { return std::string(p.param.name); });

// A record whose name is in the group in flight waits for that group to be in place: its copy
// never clears the group's copy of the same file.
TEST_F(PipelineTest, ARecordNamedInTheGroupInFlightWaitsForIt) {
  Make({F("a.txt", "a primera"), F("x.txt", "x"), F("y.txt", "y"), F("a.txt", "a segunda")});
  WriteFileBytes(T("a.txt"), "a vieja");
  StepExecutor executor(0);

  ASSERT_EQ(RunWith(executor, 2).result, RunResult::kFinished);

  EXPECT_TRUE(dialogs_.boxes().empty()) << dialogs_.boxes()[0].text;
  EXPECT_EQ(ReadFileBytes(T("a.txt")), "a segunda");
  EXPECT_LT(At("rename " + T("a.txt.BAK") + " -> " + T("a.txt")),
            At("rename " + T("y.txt.BAK") + " -> " + T("y.txt")));
}

// Flushes that the person skipped. The group's: a new file of it still takes its name, and its
// content reaches the disk with the names before the ledger. The last one, of the names: the run
// ends with errors, and a file whose content it was to make durable gets no package date.
TEST_F(PipelineTest, SkippedFlushes) {
  struct Case {
    const char* name;
    bool group_skipped;
    bool names_skipped;
  };
  for (const Case& c : {Case{"group", true, false}, Case{"names", false, true},
                        Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    Make({F("n1.txt", "uno"), F("n2.txt", "dos"), F("x.txt", "equis")});
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    WriteFileBytes(T("x.txt"), "equis");
    WriteLedger({"sello", std::string("[x.txt],") + kNewDate});
    ResetState();
    // Groups of one file: n1's flush, n2's, then the names'.
    fs_.ClearRules();
    const int flushes = fs_.Count(FsOp::kSyncDirectory);
    if (c.group_skipped) fs_.AddRule({FsOp::kSyncDirectory, flushes + 1, ErrorKind::kOther});
    if (c.names_skipped) fs_.AddRule({FsOp::kSyncDirectory, flushes + 3, ErrorKind::kOther});
    dialogs_ = ScriptedDialogs();
    dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
      return box.buttons == Buttons::kRetryCancel ? Answer::kCancel : Answer::kOk;
    });
    view_ = RecordingProgressView();
    const size_t from = fs_.Log().size();
    StepExecutor executor(0);

    const RunResult result = RunWith(executor, 1).result.value();

    EXPECT_EQ(result, c.names_skipped ? RunResult::kFinishedWithErrors : RunResult::kFinished);
    EXPECT_EQ(dialogs_.boxes().size(), (c.group_skipped ? 1u : 0u) + (c.names_skipped ? 1u : 0u));
    EXPECT_EQ(ReadFileBytes(T("n1.txt")), "uno");
    EXPECT_EQ(ReadFileBytes(T("n2.txt")), "dos");
    const std::vector<std::string>& log = fs_.Log();
    const auto ledger = std::find(log.begin() + static_cast<std::ptrdiff_t>(from), log.end(),
                                  "create " + T(kVersionTempFileName));
    ASSERT_NE(ledger, log.end());
    if (c.group_skipped) {
      const auto renamed = std::find(log.begin() + static_cast<std::ptrdiff_t>(from), ledger,
                                     "rename " + T("n1.txt.BAK") + " -> " + T("n1.txt"));
      EXPECT_NE(std::find(renamed, ledger, "sync " + T("n1.txt")), ledger)
          << "named by the ledger without a flush of its content";
    }
    const bool n1_dated = !(c.group_skipped && c.names_skipped);
    EXPECT_EQ(Ledger().find("[n1.txt]," + std::string(kNewDate)) != std::string::npos, n1_dated)
        << Ledger();
    EXPECT_NE(Ledger().find("[n2.txt]," + std::string(kNewDate)), std::string::npos) << Ledger();
  }
}

// Boxes come in record order and name the file of the failing step: the flush of a group and a
// file in use of it are told before a damaged later file, and the flush's box names the group's
// file, not the record read last.
TEST_F(PipelineTest, BoxesComeInRecordOrderNamingTheirOwnFile) {
  FixtureFile damaged = F("c.txt", "c");
  damaged.raw_data = "no es gzip";
  Make({F("a.txt", "a nuevo"), F("b.txt", "b nuevo"), damaged, F("d.txt", "d nuevo")});
  WriteFileBytes(T("a.txt"), "a viejo");
  fs_.AddRule({FsOp::kSyncDirectory, 1, ErrorKind::kAccess});
  fs_.AddRule({FsOp::kRename, 1, ErrorKind::kAccess});
  dialogs_.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
    return box.buttons == Buttons::kRetryCancel ? Answer::kRetry : Answer::kOk;
  });

  ASSERT_EQ(Run().result, RunResult::kFinishedWithErrors);

  const std::vector<std::string> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], "No se puede actualizar a.txt: Error al tratar de accesar a ruta o archivo");
  EXPECT_TRUE(texts[1].starts_with("Error al tratar de actualizar: a.txt ")) << texts[1];
  EXPECT_TRUE(texts[2].starts_with("Error al tratar de descomprimir el archivo: ")) << texts[2];
  EXPECT_EQ(ReadFileBytes(T("a.txt")), "a viejo");
  EXPECT_TRUE(view_.files_text.starts_with("ERROR: a.txt\r\n b.txt\r\n d.txt\r\n"))
      << view_.files_text;
}

}  // namespace
}  // namespace actualiza
