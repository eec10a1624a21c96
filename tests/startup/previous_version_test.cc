#include "startup/previous_version.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "startup/startup_fixture.h"

namespace actualiza {
namespace {

using ::testing::ElementsAre;

constexpr char kInterrupted[] =
    "La actualización de Nomina\rinterrumpio antes de iniciar.\r\n\r\n"
    "Puede ejecutar la actualización de Nomina\ren otra ocasión para completar la actualización";

// Start-up with a header naming "Vieja" as the previous version's settings.
struct PreviousCase {
  std::string name;
  std::optional<std::string> system_settings;    // lines below [Generales] for "Nomina"
  std::optional<std::string> previous_settings;  // the same for "Vieja"
  std::string target_dir;
  std::string program_file;
  bool asked;
};

class PreviousVersionStepTest : public StartupTest,
                                public ::testing::WithParamInterface<PreviousCase> {};

TEST_P(PreviousVersionStepTest, TakesThePreviousInstallationWhenTheUserAgrees) {
  const PreviousCase& c = GetParam();
  if (c.system_settings) WriteSettings("Nomina", *c.system_settings);
  if (c.previous_settings) WriteSettings("Vieja", *c.previous_settings);
  PackageSpec spec;
  spec.header_text = "Nomina, Vieja |" + NativePath("/opt/nomina/") + "|1|0|a.exe,010120240000";
  EXPECT_EQ(Run(spec), ExitStatus::kSuccess);
  EXPECT_EQ(state_.TargetDir, c.target_dir);
  EXPECT_EQ(state_.ProgramFile, c.program_file);
  EXPECT_EQ(windows_.Called("Doit"), c.asked);
  // The yes is kept, for a restart as administrator to pass on.
  EXPECT_EQ(state_.PreviousVersionAccepted, c.asked);
  if (c.asked) {
    // Asked over the painted backdrop, before the location window.
    EXPECT_THAT(windows_.calls, ElementsAre(::testing::_, ::testing::_, "ShowBackdrop",
                                            "PaintBackdrop", "Doit:Nomina", "ShowLocationWindow"));
  }
  EXPECT_THAT(dialogs_.boxes(), ::testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Previous, PreviousVersionStepTest,
    ::testing::Values(
        PreviousCase{"previous_directory_and_program", std::nullopt,
                     "Directorio= " + NativePath("/home/vieja/") + " \nPrograma=Vieja.exe\n",
                     NativePath("/home/vieja"), "Vieja.exe", true},
        PreviousCase{"no_previous_settings", std::nullopt, std::nullopt, NativePath("/opt/nomina"),
                     "", true},
        PreviousCase{"previous_directory_without_program", std::nullopt,
                     "Directorio=" + NativePath("/home/vieja//") + "\n", NativePath("/home/vieja/"),
                     "", true},
        // The directory decides: a program alone is not taken.
        PreviousCase{"previous_program_without_directory", std::nullopt,
                     "Directorio=  \nPrograma=Vieja.exe\n", NativePath("/opt/nomina"), "", true},
        PreviousCase{"system_directory_kept_without_previous",
                     "Directorio=" + NativePath("/srv/nomina") + "\n", std::nullopt,
                     NativePath("/srv/nomina"), "", true},
        // A program of the system's own, present on disk or not, keeps the step away.
        PreviousCase{"system_program_recorded", "Programa=Nomina.exe\n",
                     "Directorio=/home/vieja\nPrograma=Vieja.exe\n", NativePath("/opt/nomina"),
                     "Nomina.exe", false}),
    [](const ::testing::TestParamInfo<PreviousCase>& p) { return p.param.name; });

TEST_F(StartupTest, NoPreviousSettingsNameNeverAsks) {
  WriteSettings("Vieja", "Directorio=/home/vieja\n");
  PackageSpec spec;
  spec.header_text = "Nomina,   |/opt/nomina|1|0|a.exe,010120240000";
  EXPECT_EQ(Run(spec), ExitStatus::kSuccess);
  EXPECT_FALSE(windows_.Called("Doit"));
  EXPECT_EQ(state_.TargetDir, "/opt/nomina");
}

// Restarted as administrator after a yes: the previous installation is taken again, without the
// question, which a "No" now would turn into leaving an update already agreed to.
TEST_F(StartupTest, AnAnswerGivenBeforeTheRestartIsNotAskedAgain) {
  WriteSettings("Vieja", "Directorio=/home/vieja\nPrograma=Vieja.exe\n");
  windows_.doit_answer = 0;
  state_.PreviousVersionAccepted = true;
  PackageSpec spec;
  spec.header_text = "Nomina,Vieja|/opt/nomina|1|0|a.exe,010120240000";
  EXPECT_EQ(Run(spec), ExitStatus::kSuccess);
  EXPECT_FALSE(windows_.Called("Doit"));
  EXPECT_TRUE(windows_.Called("ShowLocationWindow"));
  EXPECT_EQ(state_.TargetDir, "/home/vieja");
  EXPECT_EQ(state_.ProgramFile, "Vieja.exe");
  EXPECT_THAT(dialogs_.boxes(), ::testing::IsEmpty());
}

TEST_F(StartupTest, DecliningThePreviousVersionEndsBeforeTheLocationWindow) {
  WriteSettings("Vieja", "Directorio=/home/vieja\nPrograma=Vieja.exe\n");
  windows_.doit_answer = 0;
  PackageSpec spec;
  spec.header_text = "Nomina,Vieja|/opt/nomina|1|0|a.exe,010120240000";
  EXPECT_EQ(Run(spec), ExitStatus::kUserLeft);
  EXPECT_FALSE(windows_.Called("ShowLocationWindow"));
  const ScriptedDialogs::Box& box = OnlyBox();
  EXPECT_EQ(box.text, kInterrupted);
  EXPECT_EQ(box.icon, Icon::kError);
  EXPECT_EQ(box.title, "Actualización de Nomina");
}

// A failing settings read shows its description alone and the question is asked all the same;
// what was set before the failure stays.
struct ReadFailureCase {
  std::string name;
  std::string failing_key;
  std::string target_dir;
  std::string program_file;
};

class ReadPreviousFailureTest : public ::testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadPreviousFailureTest, ShowsTheDescriptionAndReturns) {
  const ReadFailureCase& c = GetParam();
  TempDir dir;
  WriteFileBytes(dir / "Vieja.ini", "[Generales]\nDirectorio=/home/vieja\nPrograma=Vieja.exe\n");
  IniSettingsStore store(dir.path());
  FailingSettings settings(store, "Vieja", c.failing_key);
  ScriptedDialogs dialogs;
  UpdateState state;
  state.PreviousSettingsName = "Vieja";
  state.TargetDir = "/opt/nomina";

  ReadPreviousSettings(state, settings, dialogs);

  ASSERT_EQ(dialogs.boxes().size(), 1u);
  EXPECT_EQ(dialogs.boxes()[0].text, "Error de entrada/salida");
  EXPECT_EQ(dialogs.boxes()[0].icon, Icon::kError);
  EXPECT_EQ(dialogs.boxes()[0].buttons, Buttons::kOk);
  EXPECT_EQ(dialogs.boxes()[0].title, std::nullopt);
  EXPECT_EQ(state.TargetDir, c.target_dir);
  EXPECT_EQ(state.ProgramFile, c.program_file);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReadPreviousFailureTest,
    ::testing::Values(ReadFailureCase{"directory", "Directorio", "/opt/nomina", ""},
                      ReadFailureCase{"program", "Programa", "/opt/nomina", ""}),
    [](const ::testing::TestParamInfo<ReadFailureCase>& p) { return p.param.name; });

TEST_F(StartupTest, PreviousSettingsFailureStillAsksAndGoesOn) {
  WriteSettings("Vieja", "Directorio=/home/vieja\n");
  FailingSettings settings(settings_, "Vieja", "Directorio");
  PackageSpec spec;
  spec.header_text = "Nomina,Vieja|/opt/nomina|1|0|a.exe,010120240000";
  EXPECT_EQ(Run(WriteProgram(spec), &settings), ExitStatus::kSuccess);
  EXPECT_EQ(OnlyBox().text, "Error de entrada/salida");
  EXPECT_TRUE(windows_.Called("Doit"));
  EXPECT_TRUE(windows_.Called("ShowLocationWindow"));
  EXPECT_EQ(state_.TargetDir, "/opt/nomina");
}

}  // namespace
}  // namespace actualiza
