// The finish page tells how a real run ended: the Qt window, the update run and the machine's
// file system together, over a package made by the writer, with faults injected where a run
// meets them.
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>
#include <optional>

#include "doubles/fault_file_system.h"
#include "fixture.h"
#include "platform/removable_drive.h"
#include "support/temp_dir.h"
#include "ui/qt/event_guard.h"
#include "ui/qt/ubicacion_window.h"
#include "ui_qt/qt_test_support.h"
#include "update/procesa.h"

namespace actualiza {
namespace {

struct FinishCase {
  const char* name;
  std::optional<FaultFileSystem::Rule> fault;  // every call of an operation from the first on
  const char* label2;
  RunResult result;
};

class FinishPageTest : public ::testing::TestWithParam<FinishCase> {};

TEST_P(FinishPageTest, Label2TellsHowTheRunEnded) {
  const FinishCase& c = GetParam();
  TestApplication();
  TempDir dir;
  const std::string target = dir / "Sistema";
  std::filesystem::create_directories(target);
  WriteFileBytes(JoinPath(target, "sistema.exe"), "programa viejo");
  std::filesystem::create_directories(dir / "paquete");
  FixtureFile file;
  file.name = "a.txt";
  file.content = "nuevo";
  Result<Fixture> made = MakeFixture(dir / "paquete", {file});
  ASSERT_TRUE(made.ok()) << made.error().description;

  UpdateState state;
  state.SystemName = "Sistema";
  state.TargetDir = target;
  state.ProgramFile = "sistema.exe";
  state.ProgramPath = made->program_path;
  state.ExeBasePath = made->base_path;
  state.FirstRecordPos = made->first_record_pos;
  state.PackageStamp = made->stamp;
  state.FileCount = 1;
  state.FileTable = FileTable(1);
  state.FileTable[1].Name = file.name;
  state.FileTable[1].PackageDate = file.date;

  FaultFileSystem fs(SystemFileSystem());
  if (c.fault) fs.AddRule(*c.fault);
  MountedMedia media(fs, {dir / "sin_medios"});
  PumpingDialogs dialogs;
  // Cancel wherever the run offers Retry, as a user who gives up does.
  dialogs.script.SetDefaultAnswer([](const ScriptedDialogs::Box& box) {
    return box.buttons == Buttons::kRetryCancel ? Answer::kCancel : Answer::kOk;
  });
  std::optional<RunResult> result;
  UbicacionWindow window(
      state, dialogs, fs,
      [&](ProgressView& view) -> Result<RunResult> {
        RunServices services{fs, dialogs, view, media};
        result = Procesa(state, services);
        return *result;
      },
      nullptr);
  ASSERT_TRUE(window.behaviour().Load().ok());
  window.show();
  ASSERT_TRUE(WaitActive(&window));

  Click(Find(window, "Aceptar"));

  ASSERT_EQ(result, c.result);
  EXPECT_EQ(Find<QLabel>(window, "Label2")->text().toStdString(), c.label2);
  TakeProgramEnd();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, FinishPageTest,
    ::testing::Values(
        FinishCase{"Finished", std::nullopt,
                   "La actualización de Sistema finalizó satisfactoriamente", RunResult::kFinished},
        // No copy can be created for an access error; Cancel abandons the run.
        FinishCase{"Abandoned",
                   FaultFileSystem::Rule{FsOp::kCreate, 1, ErrorKind::kAccess,
                                         FaultFileSystem::Repeat::kAlways},
                   "La actualización de Sistema finalizó con errores por favor verifique",
                   RunResult::kAbandoned},
        // Nothing can take its name for another error; Cancel skips, the file fails and the
        // ledger is not rewritten.
        FinishCase{"WithErrors",
                   FaultFileSystem::Rule{FsOp::kRename, 1, ErrorKind::kOther,
                                         FaultFileSystem::Repeat::kAlways},
                   "La actualización de Sistema finalizó con errores por favor verifique",
                   RunResult::kFinishedWithErrors}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
