// The new copy of a record under the run's error policy, and what leaving in the middle of a run
// leaves behind and says.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/prompts.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

Answer Answering(Answer retry_cancel, const ScriptedDialogs::Box& box) {
  switch (box.buttons) {
    case Buttons::kRetryCancel:
      return retry_cancel;
    case Buttons::kYesNo:
      return Answer::kYes;
    case Buttons::kOk:
      return Answer::kOk;
  }
  return Answer::kOk;
}

struct CopyFault {
  std::string name;
  FsOp op;
  ErrorKind kind;
  FaultFileSystem::Repeat repeat;
  Answer answer;
  // The run's end, and the first words of the box that follows the policy's, if any.
  RunResult result;
  std::string then;
};
void PrintTo(const CopyFault& c, std::ostream* os) { *os << c.name; }

class CopyFaultTest : public RunTest, public ::testing::WithParamInterface<CopyFault> {};

// Writing and closing the new copy go through the error policy: Retry repeats the write of what
// is pending or the close; Cancel after an access error abandons; Cancel after another error
// fails the file with the decompression message, and the run goes on. A skipped sync fails the
// file it was to make durable.
TEST_P(CopyFaultTest, FaultOfTheFirstFilesCopy) {
  const CopyFault& c = GetParam();
  Make({F("a.txt", Noise(700000, 1)), F("b.txt", "b nuevo")});
  auto prepare = [&] {
    std::filesystem::remove_all(target_);
    std::filesystem::create_directories(target_);
    WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");
    WriteLedger({"sello", "[a.txt],01/01/2020 00:00"});
    ResetState();
  };
  // A run without faults tells which call of the operation is the first on the copy.
  prepare();
  ASSERT_EQ(Run().result, RunResult::kFinished);
  const std::string first_on_copy =
      std::string(FsOpName(c.op)) + " " + JoinPath(target_, "a.txt.BAK");
  int nth = fs_.Count(c.op) + 1;
  for (const std::string& entry : fs_.Log()) {
    if (entry == first_on_copy) break;
    if (entry.starts_with(std::string(FsOpName(c.op)) + " ")) ++nth;
  }
  prepare();
  view_ = RecordingProgressView();
  fs_.AddRule({c.op, nth, c.kind, c.repeat});
  dialogs_.SetDefaultAnswer(
      [&](const ScriptedDialogs::Box& box) { return Answering(c.answer, box); });

  RunOutcome outcome = Run();

  ASSERT_EQ(outcome.result, c.result);
  const std::vector<std::string> boxes = BoxTexts();
  ASSERT_GE(boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kRetryCancel);
  if (c.kind == ErrorKind::kAccess) {
    EXPECT_EQ(boxes[0],
              "No se puede actualizar a.txt: Error al tratar de accesar a ruta o archivo");
  }
  bool told = false;
  for (const std::string& box : boxes) {
    if (!c.then.empty() && box.starts_with(c.then)) told = true;
    if (c.then.empty()) {
      EXPECT_FALSE(box.starts_with("Error al tratar")) << box;
    }
  }
  EXPECT_EQ(told, !c.then.empty());
  const bool a_new = c.result == RunResult::kFinished;
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), a_new ? files_[0].content : "a viejo");
  if (c.result != RunResult::kAbandoned) {
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, "b.txt")), "b nuevo");
    EXPECT_EQ(Ledger().find("[a.txt],01/01/2020 00:00") != std::string::npos, !a_new) << Ledger();
  }
  if (c.op == FsOp::kSync) {
    EXPECT_TRUE(view_.files_text.starts_with("ERROR: a.txt\r\n b.txt\r\n")) << view_.files_text;
  }
  for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
}

constexpr auto kOnce = FaultFileSystem::Repeat::kOnce;
constexpr auto kAlways = FaultFileSystem::Repeat::kAlways;
constexpr char kDecompression[] = "Error al tratar de descomprimir el archivo: ";

INSTANTIATE_TEST_SUITE_P(
    Faults, CopyFaultTest,
    ::testing::Values(CopyFault{"WriteRetried", FsOp::kWrite, ErrorKind::kOther, kOnce,
                                Answer::kRetry, RunResult::kFinished, ""},
                      CopyFault{"WriteAccessRetried", FsOp::kWrite, ErrorKind::kAccess, kOnce,
                                Answer::kRetry, RunResult::kFinished, ""},
                      CopyFault{"WriteAccessCancelled", FsOp::kWrite, ErrorKind::kAccess, kAlways,
                                Answer::kCancel, RunResult::kAbandoned, ""},
                      CopyFault{"WriteOtherCancelled", FsOp::kWrite, ErrorKind::kOther, kOnce,
                                Answer::kCancel, RunResult::kFinishedWithErrors,
                                std::string(kDecompression) +
                                    "no se puede escribir el archivo descomprimido: "},
                      CopyFault{"CloseRetried", FsOp::kClose, ErrorKind::kOther, kOnce,
                                Answer::kRetry, RunResult::kFinished, ""},
                      CopyFault{"CloseAccessCancelled", FsOp::kClose, ErrorKind::kAccess, kOnce,
                                Answer::kCancel, RunResult::kAbandoned, ""},
                      CopyFault{"CloseOtherCancelled", FsOp::kClose, ErrorKind::kOther, kOnce,
                                Answer::kCancel, RunResult::kFinishedWithErrors,
                                std::string(kDecompression) + "no se puede cerrar "},
                      CopyFault{"SyncOtherCancelled", FsOp::kSync, ErrorKind::kOther, kOnce,
                                Answer::kCancel, RunResult::kFinishedWithErrors, ""}),
    [](const auto& p) { return p.param.name; });

// A record whose data crosses into a volume that is not there: the user gives up at the disk
// prompt in the middle of the record, with the files before it in one open group or in groups of
// one, and with the new file's copy staged under a temporary name or without a name. Before the
// prompt waits, the files extracted so far are put in place and listed; leaving keeps them, and
// the texts say so.
class LeaveAtDiskPromptTest : public RunTest,
                              public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(LeaveAtDiskPromptTest, KeepsWhatWasExtractedAndLeavesNoCopy) {
  const auto [groups_of_one, unnamed] = GetParam();
  if (unnamed && !MakesUnnamedFiles(target_)) GTEST_SKIP() << "no files without a name here";
  fs_.AllowUnnamed(unnamed);
  FixtureOptions options;
  options.volume_size = 2600;
  Make({F("c.cfg", "config nueva"), F("d.txt", "d"), F("a.txt", Noise(3000, 1)),
        F("b.dll", Noise(2500, 2))},
       options);
  ASSERT_GE(fixture_.volume_paths.size(), 2u);
  std::filesystem::rename(fixture_.volume_paths[1], dir_ / "apartado.bak");
  WriteFileBytes(JoinPath(target_, "c.cfg"), "config vieja");
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");
  std::string listed_at_prompt;
  dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box& box) {
    if (box.text.starts_with("Inserte el disco")) listed_at_prompt = view_.files_text;
    return Answering(Answer::kCancel, box);
  });
  GroupLimits limits;
  if (groups_of_one) limits.files = 1;

  RunServices services{fs_, dialogs_, view_, media_, limits};
  RunOutcome outcome;
  try {
    outcome.result = Procesa(state_, services);
  } catch (const ProgramEnded& ended) {
    outcome.ended = ended.status;
  }

  ASSERT_EQ(outcome.ended, ExitStatus::kUserLeft);
  for (const auto& [name, content] : Contents(target_)) EXPECT_FALSE(IsTemporary(name)) << name;
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a viejo");
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "c.cfg")), "config nueva");
  EXPECT_EQ(ReadFileBytes(JoinPath(target_, "d.txt")), "d");
  EXPECT_EQ(listed_at_prompt, " c.cfg\r\n d.txt\r\n");
  const std::vector<std::string>& log = fs_.Log();
  EXPECT_EQ(std::find(log.begin(), log.end(), "create " + JoinPath(target_, "*1")) != log.end(),
            unnamed);

  ScriptedDialogs expected;
  expected.SetDefaultAnswer(
      [](const ScriptedDialogs::Box& box) { return Answering(Answer::kCancel, box); });
  static_cast<void>(ConfirmExit(expected, "Sistema", true));
  ShowInterruptedNotice(expected, "Sistema", true);
  const std::vector<ScriptedDialogs::Box>& boxes = dialogs_.boxes();
  ASSERT_GE(boxes.size(), 3u);
  for (size_t i = 0; i < 2; ++i) {
    const ScriptedDialogs::Box& box = boxes[boxes.size() - 2 + i];
    EXPECT_EQ(box.text, expected.boxes()[i].text);
    EXPECT_EQ(box.icon, expected.boxes()[i].icon);
    EXPECT_EQ(box.buttons, expected.boxes()[i].buttons);
    EXPECT_EQ(box.title, expected.boxes()[i].title);
  }
  EXPECT_NE(boxes[boxes.size() - 2].text.find("algunos archivos ya fueron actualizados"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Runs, LeaveAtDiskPromptTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param) ? "GroupsOfOne" : "OneGroup") +
                                  (std::get<1>(p.param) ? "NewWithoutName" : "");
                         });

// A ledger rewrite that was skipped leaves the old ledger, which no longer tells what the
// directory holds: the run finished with errors, whichever of its steps was skipped.
TEST_F(RunTest, SkippedLedgerRewriteFinishesWithErrors) {
  Make({F("a.txt", "a nuevo")});
  const std::string temp = JoinPath(target_, kVersionTempFileName);
  for (FsOp op : {FsOp::kCreate, FsOp::kRename}) {
    SCOPED_TRACE(FsOpName(op));
    WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");
    WriteLedger({"sello", "[a.txt],01/01/2020 00:00"});
    ResetState();
    view_ = RecordingProgressView();
    fs_.ClearRules();
    // The ledger's is the last creation and the last rename of the run.
    const int nth = fs_.Count(op) + 2;
    fs_.AddRule({op, nth, ErrorKind::kOther, FaultFileSystem::Repeat::kOnce});
    dialogs_.SetDefaultAnswer(
        [](const ScriptedDialogs::Box& box) { return Answering(Answer::kCancel, box); });

    EXPECT_EQ(Run().result, RunResult::kFinishedWithErrors);
    EXPECT_EQ(ReadFileBytes(JoinPath(target_, "a.txt")), "a nuevo");
    EXPECT_EQ(Ledger(), "sello\r\n[a.txt],01/01/2020 00:00\r\n");
    EXPECT_EQ(view_.label2, "La actualización de Sistema finalizó con errores por favor verifique");
    EXPECT_FALSE(PathExists(temp));
  }
}

// A damaged volume found while a record's data crosses into it ends the program as a damaged
// package; the file read before is in place before the box, and the record's copy goes.
TEST_F(RunTest, DamageFoundInTheMiddleOfARecordLeavesNoCopy) {
  FixtureOptions options;
  options.volume_size = 2600;
  TrailerOverride wrong;
  wrong.signature = "OTRA FIRMA";
  options.continuation_trailers[1] = wrong;
  Make({F("c.cfg", "config nueva"), F("a.txt", Noise(3000, 1))}, options);
  WriteFileBytes(JoinPath(target_, "c.cfg"), "config vieja");
  WriteFileBytes(JoinPath(target_, "a.txt"), "a viejo");

  RunOutcome outcome = Run();

  EXPECT_EQ(outcome.ended, ExitStatus::kBadPackage);
  EXPECT_EQ(Contents(target_), (std::map<std::string, std::string>{{"a.txt", "a viejo"},
                                                                   {"c.cfg", "config nueva"}}));
}

}  // namespace
}  // namespace actualiza
