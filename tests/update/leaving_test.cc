// Leaving in the middle of a run. The person's question comes once the work that waits is in
// place and listed. The system's request to end (on Linux a signal, handed over to the event
// loop; on Windows a close message to the backdrop or the end of the session) reaches the run
// where the program handles its events, between two files or while a box waits, and goes the way
// a person leaves, without a question.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/run_leftovers.h"
#include "support/create_file.h"
#include "ui/fake_surface.h"
#include "ui/ubicacion.h"
#include "update/group_pipeline.h"
#include "update/run_fixture.h"

namespace actualiza {
namespace {

class LeavingTest : public RunTest {
 protected:
  // Six installed files, each replaced by the package, in groups of three, and the ledger.
  void MakeSixReplacements() {
    std::vector<FixtureFile> files;
    std::vector<std::string> ledger = {"sello viejo"};
    for (int i = 1; i <= 6; ++i) {
      const std::string name = "r" + std::to_string(i) + ".txt";
      files.push_back(F(name, name + " nuevo"));
      WriteFileBytes(JoinPath(target_, name), name + " viejo");
      ledger.push_back("[" + name + "],01/01/2020 08:00");
    }
    Make(files);
    WriteLedger(ledger);
  }

  RunOutcome RunInGroupsOfThree(ProgressView* view = nullptr) {
    RunServices services{fs_, dialogs_, view != nullptr ? *view : view_, media_};
    services.group_limits.files = 3;
    // A group handed over is durable at once: which groups are in place at a pump is fixed.
    services.group_executor = executor_.get();
    return Run(services);
  }

  std::unique_ptr<GroupExecutor> executor_ = MakeInlineExecutor();

  // Names only: during the run, on Windows, the lock's file is open to the run alone.
  std::set<std::string> Temporaries() const {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(target_)) {
      const std::string name = entry.path().filename().string();
      if (IsTemporary(name)) found.insert(name);
    }
    return found;
  }

  // Each file is whole: the new version for the first `placed` of them, the old one after.
  void ExpectFirstPlaced(int placed) {
    for (int i = 1; i <= 6; ++i) {
      const std::string name = "r" + std::to_string(i) + ".txt";
      EXPECT_EQ(ReadFileBytes(JoinPath(target_, name)), name + (i <= placed ? " nuevo" : " viejo"));
    }
  }
};

// Between two files: the first group is in place and listed, two copies of the second wait
// beside their files. They go, and so does the run; the ledger is not rewritten, so the files
// in place are installed again by the next run.
TEST_F(LeavingTest, BetweenTwoFilesTheStagedCopiesGoAndThePlacedFilesStay) {
  MakeSixReplacements();
  const std::string old_ledger = Ledger();
  std::set<std::string> staged_at_request;
  // Before the sixth record: records 1 to 3 placed, 4 and 5 staged.
  dialogs_.AtPump(7, [&] {
    staged_at_request = Temporaries();
    EndAtSystemRequest(dialogs_);
  });

  const RunOutcome outcome = RunInGroupsOfThree();

  ASSERT_EQ(outcome.ended, ExitStatus::kEndedBySystem);
  EXPECT_EQ(staged_at_request, (std::set<std::string>{"r4.txt.BAK", "r5.txt.BAK"}));
  EXPECT_EQ(Temporaries(), std::set<std::string>{});
  ExpectFirstPlaced(3);
  EXPECT_EQ(Ledger(), old_ledger);
  EXPECT_EQ(view_.files_text, " r1.txt\r\n r2.txt\r\n r3.txt\r\n");
  EXPECT_TRUE(dialogs_.boxes().empty()) << dialogs_.boxes().front().text;
  // The run let the directory go: the next one takes it.
  Result<std::unique_ptr<DirectoryLock>> lock =
      LockFolderAt(SystemFileSystem(), target_, kRunLockFileName);
  ASSERT_TRUE(lock.ok());
  EXPECT_NE(*lock, nullptr);
}

// While a box waits on the person in the middle of placing a group (a rename that failed), the
// request ends the program from inside the box: the copy in hand and the rest of its group go.
TEST_F(LeavingTest, WhileABoxWaitsInTheMiddleOfAGroupTheGroupGoes) {
  MakeSixReplacements();
  fs_.AddRule({FsOp::kRename, 2, ErrorKind::kOther});
  std::set<std::string> staged_at_request;
  dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box&) -> Answer {
    staged_at_request = Temporaries();
    EndAtSystemRequest(dialogs_);
  });

  const RunOutcome outcome = RunInGroupsOfThree();

  ASSERT_EQ(outcome.ended, ExitStatus::kEndedBySystem);
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kRetryCancel);
  EXPECT_TRUE(staged_at_request.contains("r2.txt.BAK"));
  EXPECT_EQ(Temporaries(), std::set<std::string>{});
  ExpectFirstPlaced(1);
}

// The close button in the middle of a run, answered No: before the question, the copies that
// waited beside their files are in place and listed, so that the question says truthfully that
// files were already updated; then the run goes on.
TEST_F(LeavingTest, TheLeaveQuestionComesOnceTheWaitingWorkIsInPlace) {
  MakeSixReplacements();
  FakeSurface surface;
  std::optional<Ubicacion> window;
  window.emplace(
      state_, dialogs_, fs_, surface,
      [&](ProgressView& view) -> Result<RunResult> {
        return RunInGroupsOfThree(&view).result.value();
      },
      [](DateTime) { return std::string(); });
  ASSERT_TRUE(window->Load().ok());
  WriteFileBytes(JoinPath(target_, "nomina.exe"), "programa");
  state_.ProgramFile = "nomina.exe";
  // Before the sixth record: records 1 to 3 placed, 4 and 5 staged.
  dialogs_.AtPump(7, [&] { EXPECT_FALSE(window->QueryUnload()); });
  std::set<std::string> temporaries_at_question;
  std::string list_at_question;
  dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box& box) {
    EXPECT_EQ(box.buttons, Buttons::kYesNo);
    temporaries_at_question = Temporaries();
    list_at_question = surface.texts["txtFIles"];
    return Answer::kNo;
  });

  window->Aceptar();

  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_NE(dialogs_.boxes()[0].text.find("algunos archivos ya fueron actualizados"),
            std::string::npos);
  EXPECT_EQ(temporaries_at_question, std::set<std::string>{});
  EXPECT_EQ(list_at_question, " r1.txt\r\n r2.txt\r\n r3.txt\r\n r4.txt\r\n r5.txt\r\n");
  EXPECT_TRUE(window->Finished());
  ExpectFirstPlaced(6);
}

// A box shown while a group is put in place is about the file in hand, and the status line under
// the list names that file, not the record read last.
TEST_F(LeavingTest, ThePlacementBoxAndTheStatusLineNameTheSameFile) {
  MakeSixReplacements();
  fs_.AddRule({FsOp::kRename, 2, ErrorKind::kOther});
  std::string status_at_box;
  dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box&) {
    status_at_box = view_.descripcion;
    return Answer::kRetry;
  });

  ASSERT_EQ(RunInGroupsOfThree().result, RunResult::kFinished);

  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(status_at_box, "Descomprimiendo:\r" + JoinPath(target_, "r2.txt"));
  ExpectFirstPlaced(6);
}

}  // namespace
}  // namespace actualiza
