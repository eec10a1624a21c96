#include "ui/ubicacion.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "ui/control_names.h"
#include "ui/fake_surface.h"

namespace actualiza {
namespace {

using Strings = std::vector<std::string>;

constexpr char kInvalidArgument[] = "Argumento o llamada a procedimiento no válidos";

// The location window over a fake surface, with a real directory and a run that records what it
// saw and can do things at its start.
class UbicacionTest : public ::testing::Test {
 protected:
  UbicacionTest() {
    state_.SystemName = "Nómina";
    state_.TargetDir = dir_.path();
    state_.ProgramFile = "nomina.exe";
    state_.PackageStamp = 38000.5;
  }

  Ubicacion& Window() {
    if (!window_) {
      window_.emplace(
          state_, dialogs_, SystemFileSystem(), surface_,
          [this](ProgressView& view) { return Run(view); },
          [](DateTime stamp) { return "stamp " + std::to_string(stamp); });
      EXPECT_TRUE(window_->Load().ok());
    }
    return *window_;
  }

  Result<RunResult> Run(ProgressView& view) {
    ++runs_;
    // As the update run does when another process holds the directory: a box, and nothing else.
    if (run_result_ == RunResult::kDirectoryInUse) {
      dialogs_.ShowMessageBox("Otra actualización", Icon::kError, Buttons::kOk, std::nullopt);
      return run_result_;
    }
    run_saw_target_ = state_.TargetDir;
    run_saw_check_ = view.Check1State();
    dialogs_.PumpEvents();
    if (!run_errors_.empty()) {
      Error error = run_errors_.front();
      run_errors_.erase(run_errors_.begin());
      return error;
    }
    view.SetFilesText(view.FilesText() + "a.dll\r\n");
    view.SetFilesCaret(view.FilesText().size());
    dialogs_.PumpEvents();
    // An abandoned run stops before its summary.
    if (run_result_ != RunResult::kAbandoned) view.SetLabel2("done");
    return run_result_;
  }

  // `name` may lead through folders, separated by "/".
  void Install(const std::string& name) {
    const std::string path = dir_ / NativePath(name);
    std::filesystem::create_directories(std::filesystem::u8path(path).parent_path());
    WriteFileBytes(path, "x");
  }

  // Texts of the boxes shown so far.
  Strings BoxTexts() const {
    Strings texts;
    for (const auto& box : dialogs_.boxes()) texts.push_back(box.text);
    return texts;
  }

  TempDir dir_;
  UpdateState state_;
  ScriptedDialogs dialogs_;
  FakeSurface surface_;
  std::optional<Ubicacion> window_;
  int runs_ = 0;
  std::string run_saw_target_;
  CheckState run_saw_check_ = CheckState::kUnchecked;
  std::vector<Error> run_errors_;
  RunResult run_result_ = RunResult::kFinished;
};

std::string ConfirmExitText(const std::string& system) {
  return "La actualización no fué iniciada. Si sale de del programa \r\nla actualización de " +
         system +
         " no realizará \r\nningún cambio.\r\n\r\nPuede ejecutar el programa de actualización "
         "mas tarde \r\npara actualizar el sistema. \r\n\r\n¿ Desea salir del programa de "
         "actualización ?";
}

TEST_F(UbicacionTest, LoadSetsTitleWelcomeTextStampAndDirectory) {
  Window();
  EXPECT_EQ(surface_.title, "Actualización de Nómina");
  EXPECT_EQ(surface_.texts["Desc"],
            "                           Bienvenido al programa de actualización de Nómina\r"
            "                                                    \r"
            "\r"
            "                            Se recomienda que salga de todos sus progamas antes de "
            "continuar\r"
            "                            con esta actualización. \r"
            "\r"
            "Se actualizará en el siguiente directorio, \r"
            "Si está de acuerdo, haga clic en Continuar. \r"
            "Si el programa se encuentra en otra ubicación, haga clic en Cambiar Directorio");
  EXPECT_EQ(surface_.texts["Label5"], "Fecha de actualización: stamp " + std::to_string(38000.5));
  EXPECT_EQ(surface_.texts["Destino"], dir_.path());
  EXPECT_FALSE(Window().UpdateStarted());
  // Without the publisher's own, the window keeps its built-in address and logo.
  EXPECT_FALSE(surface_.texts.contains("Label1"));
  EXPECT_TRUE(surface_.pictures.empty());
}

TEST_F(UbicacionTest, LoadShowsThePublishersAddressAndLogo) {
  state_.PublisherAddress = "https://nomina.example/ayuda";
  state_.PublisherLogo = "\x89PNG los bytes del logotipo";
  Window();
  EXPECT_EQ(surface_.texts["Label1"], "https://nomina.example/ayuda");
  EXPECT_EQ(surface_.pictures, (std::map<std::string, std::string, std::less<>>{
                                   {"Image1", "\x89PNG los bytes del logotipo"}}));
}

// A directory whose name is not UTF-8 (Latin-1 bytes, as older systems wrote them) is shown as the
// toolkit can show it, with replacement characters, and still reaches the run byte for byte; a
// directory the user types instead is taken as typed.
TEST_F(UbicacionTest, DirectoryThatIsNotUtf8ReachesTheRunByteForByte) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: a path of the program is always valid UTF-8 there";
#endif
  const std::string latin1 = dir_ / "A\xF1o \xE9xito";
  std::filesystem::create_directory(latin1);
  WriteFileBytes(latin1 + "/nomina.exe", "x");
  // Each byte that is not UTF-8 becomes U+FFFD, as toolkits show such text.
  surface_.display = [](const std::string& text) {
    std::string shown;
    for (char c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        shown += "\xEF\xBF\xBD";
      } else {
        shown += c;
      }
    }
    return shown;
  };
  state_.TargetDir = latin1;
  Window();
  EXPECT_EQ(surface_.Text("Destino"), dir_ / "A\xEF\xBF\xBDo \xEF\xBF\xBDxito");
  Window().Aceptar();
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(run_saw_target_, latin1);
  EXPECT_TRUE(dialogs_.boxes().empty());
}

TEST_F(UbicacionTest, TypedDirectoryIsTakenAsTyped) {
  Install("nomina.exe");
  const std::string other = dir_ / "otro";
  std::filesystem::create_directory(other);
  WriteFileBytes(other + "/nomina.exe", "x");
  Window();
  surface_.texts["Destino"] = other;  // typed by the user
  Window().Aceptar();
  EXPECT_EQ(run_saw_target_, other);
}

struct RefusalCase {
  std::string name;
  std::string program_file;
  Strings files;
  std::string destino_suffix;  // appended to the temporary directory
  std::string text;            // "$D" stands for the directory as typed
  Icon icon;
  std::optional<std::string> title;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public UbicacionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ShowsTheBoxAndStaysOnTheWelcomePage) {
  const RefusalCase& c = GetParam();
  state_.ProgramFile = c.program_file;
  for (const auto& f : c.files) Install(f);
  Window();
  std::string destino = dir_.path() + c.destino_suffix;
  surface_.texts["Destino"] = destino;
  std::string text = c.text;
  if (size_t at = text.find("$D"); at != std::string::npos) text.replace(at, 2, destino);

  Window().Aceptar();

  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].text, text);
  EXPECT_EQ(dialogs_.boxes()[0].icon, c.icon);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kOk);
  EXPECT_EQ(dialogs_.boxes()[0].title, c.title);
  EXPECT_EQ(surface_.focus, "Destino");
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(surface_.fronts.empty());
  EXPECT_FALSE(Window().UpdateStarted());
  EXPECT_EQ(state_.TargetDir, dir_.path());
}

INSTANTIATE_TEST_SUITE_P(
    Aceptar, RefusalTest,
    ::testing::Values(RefusalCase{"MissingDirectory",
                                  "nomina.exe",
                                  {},
                                  "/falta",
                                  "No existe el directorio:\r$D",
                                  Icon::kError,
                                  std::nullopt},
                      RefusalCase{"ProgramNotInstalled",
                                  "nomina.exe",
                                  {"otro.exe"},
                                  "",
                                  "El programa de Nómina no está instalado en este directorio",
                                  Icon::kInformation,
                                  "Actualización de Nómina"},
                      RefusalCase{"DirectoryIsAFile",
                                  "nomina.exe",
                                  {"archivo"},
                                  "/archivo",
                                  "El programa de Nómina no está instalado en este directorio",
                                  Icon::kInformation,
                                  "Actualización de Nómina"},
                      // The setting names a file of this directory: one beside it does not
                      // make it the system's.
                      RefusalCase{"ProgramBesideTheDirectory",
                                  "..\\nomina.exe",
                                  {"nomina.exe", "dentro/leeme.txt"},
                                  "/dentro",
                                  "El programa de Nómina no está instalado en este directorio",
                                  Icon::kInformation,
                                  "Actualización de Nómina"},
                      RefusalCase{"ProgramAboveThroughAFolder",
                                  "bin/../../nomina.exe",
                                  {"nomina.exe", "dentro/bin/leeme.txt"},
                                  "/dentro",
                                  "El programa de Nómina no está instalado en este directorio",
                                  Icon::kInformation,
                                  "Actualización de Nómina"},
                      RefusalCase{"HiddenProgramIsNotListed",
                                  "nomina.exe",
                                  {".nomina.exe"},
                                  "",
                                  "El programa de Nómina no está instalado en este directorio",
                                  Icon::kInformation,
                                  "Actualización de Nómina"}),
    [](const auto& p) { return p.param.name; });

struct AcceptCase {
  std::string name;
  std::string program_file;
  Strings files;
  std::string destino_suffix;
};
void PrintTo(const AcceptCase& c, std::ostream* os) { *os << c.name; }

class AcceptTest : public UbicacionTest, public ::testing::WithParamInterface<AcceptCase> {};

TEST_P(AcceptTest, RunsTheUpdateInTheDirectoryAsTyped) {
  const AcceptCase& c = GetParam();
  state_.ProgramFile = c.program_file;
  for (const auto& f : c.files) Install(f);
  Window();
  std::string destino = dir_.path() + c.destino_suffix;
  surface_.texts["Destino"] = destino;

  Window().Aceptar();

  EXPECT_TRUE(dialogs_.boxes().empty());
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(run_saw_target_, destino);
  EXPECT_EQ(state_.TargetDir, destino);
  EXPECT_EQ(surface_.fronts, (Strings{"Frame1", "Frame3"}));
  EXPECT_TRUE(surface_.hidden_controls.contains("Check1"));
  EXPECT_TRUE(surface_.disabled.contains("Aceptar"));
  EXPECT_EQ(surface_.texts["Salida"], "Finalizar");
  EXPECT_EQ(surface_.texts["txtFIles"], "a.dll\r\n");
  EXPECT_EQ(surface_.caret["txtFIles"], 7u);
  EXPECT_EQ(surface_.texts["Label2"], "done");
  EXPECT_TRUE(Window().UpdateStarted());
}

INSTANTIATE_TEST_SUITE_P(
    Aceptar, AcceptTest,
    ::testing::Values(AcceptCase{"ProgramPresent", "nomina.exe", {"nomina.exe"}, ""},
                      AcceptCase{"TrailingSeparatorKept", "nomina.exe", {"nomina.exe"}, "/"},
                      AcceptCase{"EmptyProgramFileAnyOrdinaryFile", "", {"leeme.txt"}, ""},
                      AcceptCase{"LibraryNamedLikeTheProgram", "nomina.exe", {"nomina.dll"}, ""},
                      AcceptCase{"ThreeCharacterProgramFile", "exe", {"dll"}, ""},
                      // A program in a folder of the installation, written with "\" as the
                      // settings of Windows give it, is found on every system.
                      AcceptCase{
                          "ProgramInAFolder", "windows\\notepad.exe", {"windows/notepad.exe"}, ""},
                      AcceptCase{"LibraryInAFolder", "bin\\nomina.exe", {"bin/nomina.dll"}, ""}),
    [](const auto& p) { return p.param.name; });

struct RetryCase {
  std::string name;
  std::string program_file;
};
void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }

class PressErrorTest : public UbicacionTest, public ::testing::WithParamInterface<RetryCase> {};

// A program file too short to have a library form cannot be checked: the press offers Retry and
// Cancel, fails in the same way at each Retry, and Cancel leaves everything as it was.
TEST_P(PressErrorTest, RetriesTheFailedStepUntilCancel) {
  state_.ProgramFile = GetParam().program_file;
  Window();
  dialogs_.Answers({Answer::kRetry, Answer::kRetry, Answer::kCancel});

  Window().Aceptar();

  ASSERT_EQ(dialogs_.boxes().size(), 3u);
  for (const auto& box : dialogs_.boxes()) {
    EXPECT_EQ(box.text, kInvalidArgument);
    EXPECT_EQ(box.icon, Icon::kError);
    EXPECT_EQ(box.buttons, Buttons::kRetryCancel);
    EXPECT_EQ(box.title, std::nullopt);
  }
  EXPECT_EQ(runs_, 0);
  EXPECT_TRUE(surface_.fronts.empty());
  EXPECT_FALSE(Window().UpdateStarted());
}

INSTANTIATE_TEST_SUITE_P(Aceptar, PressErrorTest,
                         ::testing::Values(RetryCase{"EmptyProgramFileInEmptyDirectory", ""},
                                           RetryCase{"OneCharacter", "n"},
                                           RetryCase{"TwoCharacters", "ñx"}),
                         [](const auto& p) { return p.param.name; });

TEST_F(UbicacionTest, RetryAfterARunErrorStartsTheRunAgain) {
  Install("nomina.exe");
  run_errors_ = {MakeError(OwnError::kShortWrite)};
  Window().Aceptar();
  ASSERT_EQ(dialogs_.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kRetryCancel);
  EXPECT_EQ(runs_, 2);
  EXPECT_TRUE(Window().Finished());
}

TEST_F(UbicacionTest, CancelAfterARunErrorLeavesTheProgressPage) {
  Install("nomina.exe");
  run_errors_ = {MakeError(OwnError::kShortWrite)};
  dialogs_.Answer(Answer::kCancel);
  Window().Aceptar();
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(surface_.fronts, Strings{"Frame1"});
  EXPECT_FALSE(surface_.disabled.contains("Aceptar"));
  EXPECT_TRUE(Window().UpdateStarted());
  EXPECT_FALSE(Window().Finished());
}

TEST_F(UbicacionTest, TheRunReadsTheFullUpdateBox) {
  Install("nomina.exe");
  surface_.checks["Check1"] = CheckState::kChecked;
  Window().Aceptar();
  EXPECT_EQ(run_saw_check_, CheckState::kChecked);
}

TEST_F(UbicacionTest, CambiarTakesTheChosenFolderUntrimmed) {
  dialogs_.Browse(" /otra/ruta/ ");
  Window().Cambiar();
  EXPECT_EQ(surface_.texts["Destino"], " /otra/ruta/ ");
  EXPECT_EQ(dialogs_.browse_titles(), Strings{"Ubicación del sistema"});
}

TEST_F(UbicacionTest, CambiarKeepsDestinoWhenNothingUsableIsChosen) {
  for (std::string chosen : {"", "   "}) {
    dialogs_.Browse(chosen);
    Window().Cambiar();
    EXPECT_EQ(surface_.texts["Destino"], dir_.path()) << "chosen: '" << chosen << "'";
  }
}

// Front ends report a click by the button's name; only the window's three buttons do anything.
struct ClickCase {
  std::string_view button;
  int runs;
  size_t browses;
  size_t boxes;  // the question whether to leave
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.button; }

class ClickTest : public UbicacionTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, ClickRunsTheHandlerOfThatButton) {
  Install("nomina.exe");
  Window();
  dialogs_.Answer(Answer::kNo);
  Window().Click(GetParam().button);
  EXPECT_EQ(runs_, GetParam().runs);
  EXPECT_EQ(dialogs_.browse_titles().size(), GetParam().browses);
  EXPECT_EQ(dialogs_.boxes().size(), GetParam().boxes);
}

INSTANTIATE_TEST_SUITE_P(Ubicacion, ClickTest,
                         ::testing::Values(ClickCase{control::kAceptar, 1, 0, 0},
                                           ClickCase{control::kCambiar, 0, 1, 0},
                                           ClickCase{control::kSalida, 0, 0, 1},
                                           ClickCase{control::kDestino, 0, 0, 0}),
                         [](const auto& p) { return std::string(p.param.button); });

// Esc and "&Salir" press Salida; the close button runs the unload handling alone.
struct LeaveCase {
  std::string name;
  std::function<void(Ubicacion&, FakeSurface&)> leave;
};
void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }

class LeaveBeforeRunTest : public UbicacionTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(LeaveBeforeRunTest, NoLeavesEverythingAsItWas) {
  Window();
  dialogs_.Answer(Answer::kNo);
  GetParam().leave(Window(), surface_);
  EXPECT_EQ(BoxTexts(), Strings{ConfirmExitText("Nómina")});
  EXPECT_EQ(dialogs_.boxes()[0].icon, Icon::kQuestion);
  EXPECT_EQ(dialogs_.boxes()[0].buttons, Buttons::kYesNo);
  EXPECT_EQ(dialogs_.boxes()[0].title, "Actualización de Nómina");
  EXPECT_FALSE(surface_.closed);
  EXPECT_FALSE(surface_.hidden);
  EXPECT_TRUE(surface_.fronts.empty());
  EXPECT_EQ(surface_.texts["Destino"], dir_.path());
  EXPECT_EQ(dialogs_.ended(), std::nullopt);
}

TEST_P(LeaveBeforeRunTest, YesEndsTheProgramAfterTheNotice) {
  Window();
  dialogs_.Answer(Answer::kYes);
  EXPECT_THROW(GetParam().leave(Window(), surface_), ProgramEnded);
  ASSERT_EQ(dialogs_.boxes().size(), 2u);
  EXPECT_EQ(dialogs_.boxes()[1].text,
            "La actualización de Nómina\rinterrumpio antes de iniciar.\r\n\r\nPuede ejecutar la "
            "actualización de Nómina\ren otra ocasión para completar la actualización");
  EXPECT_TRUE(surface_.hidden);
  EXPECT_EQ(dialogs_.ended(), ExitStatus::kUserLeft);
}

INSTANTIATE_TEST_SUITE_P(Ubicacion, LeaveBeforeRunTest,
                         ::testing::Values(LeaveCase{"Salida", [](Ubicacion& u,
                                                                  FakeSurface&) { u.Salida(); }},
                                           LeaveCase{"CloseButton",
                                                     [](Ubicacion& u, FakeSurface& s) {
                                                       if (u.QueryUnload()) s.Close();
                                                     }}),
                         [](const auto& p) { return p.param.name; });

struct FinishCase {
  std::string name;
  RunResult result;
  ExitStatus status;
  // What the finish page says: the run's own sentence, or the window's.
  std::string label2;
};
void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

class AfterRunTest : public UbicacionTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(AfterRunTest, FinalizarEndsTheProgramWithTheRunsStatus) {
  Install("nomina.exe");
  run_result_ = GetParam().result;
  Window().Aceptar();
  EXPECT_THROW(Window().Salida(), ProgramEnded);
  EXPECT_EQ(dialogs_.ended(), GetParam().status);
  EXPECT_TRUE(dialogs_.boxes().empty());
}

// The finish page never keeps its load text, which tells of a success, after a run that did not
// write its result.
TEST_P(AfterRunTest, FinishPageTellsTheOutcome) {
  Install("nomina.exe");
  surface_.texts["Label2"] = "La actualización  finalizó satisfactoriamente";
  run_result_ = GetParam().result;
  Window().Aceptar();
  EXPECT_EQ(surface_.texts["Label2"], GetParam().label2);
}

TEST_P(AfterRunTest, CloseButtonClosesWithoutAQuestion) {
  Install("nomina.exe");
  run_result_ = GetParam().result;
  Window().Aceptar();
  EXPECT_TRUE(Window().QueryUnload());
  EXPECT_EQ(Window().ClosingStatus(), GetParam().status);
  EXPECT_TRUE(dialogs_.boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ubicacion, AfterRunTest,
    ::testing::Values(FinishCase{"Finished", RunResult::kFinished, ExitStatus::kSuccess, "done"},
                      FinishCase{"WithErrors", RunResult::kFinishedWithErrors,
                                 ExitStatus::kFailedFiles, "done"},
                      FinishCase{"Abandoned", RunResult::kAbandoned, ExitStatus::kFailedFiles,
                                 "La actualización de Nómina finalizó con errores por favor "
                                 "verifique"}),
    [](const auto& p) { return p.param.name; });

// The run found the directory taken by another process: it told so and touched nothing. Its box
// showed over the welcome page, which stays as it was, focus included, and the next press of
// Continuar runs the update.
TEST_F(UbicacionTest, DirectoryInUseLeavesTheWelcomePageAsItWas) {
  Install("nomina.exe");
  run_result_ = RunResult::kDirectoryInUse;
  Window();
  surface_.SetFocus("Aceptar");
  std::optional<Strings> fronts_at_box;
  dialogs_.SetDefaultAnswer([&](const ScriptedDialogs::Box&) {
    fronts_at_box = surface_.fronts;
    return Answer::kOk;
  });
  Window().Aceptar();
  EXPECT_EQ(fronts_at_box, Strings{});
  EXPECT_EQ(surface_.fronts, Strings{});
  EXPECT_FALSE(surface_.hidden_controls.contains("Check1"));
  EXPECT_EQ(surface_.focus, "Aceptar");
  EXPECT_FALSE(surface_.disabled.contains("Aceptar"));
  EXPECT_NE(surface_.texts["Salida"], "Finalizar");
  EXPECT_FALSE(Window().UpdateStarted());

  run_result_ = RunResult::kFinished;
  Window().Aceptar();
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(surface_.fronts, (Strings{"Frame1", "Frame3"}));
  EXPECT_TRUE(surface_.hidden_controls.contains("Check1"));
  EXPECT_EQ(surface_.texts["Salida"], "Finalizar");
}

TEST_F(UbicacionTest, EnterAfterTheRunStartsNothing) {
  Install("nomina.exe");
  Window().Aceptar();
  Window().Aceptar();
  EXPECT_EQ(runs_, 1);
}

TEST_F(UbicacionTest, SecondContinuarDuringTheRunStartsNothing) {
  Install("nomina.exe");
  dialogs_.AtPump(1, [&] { Window().Aceptar(); });
  Window().Aceptar();
  EXPECT_EQ(runs_, 1);
  EXPECT_TRUE(Window().Finished());
}

// Leaving while the run is under way asks first. "No" lets the run go on to its end; "Yes" ends
// the program at once, from the pump at which the question came.
struct LeaveDuringRunCase {
  std::string name;
  bool close_button;  // the close button; otherwise "&Salir"
  Answer answer;
  int pump;                   // the run's pump at which the user leaves
  std::string listed;         // the run's list when the program ended
  bool update_started_after;  // after "No"
};
void PrintTo(const LeaveDuringRunCase& c, std::ostream* os) { *os << c.name; }

class LeaveDuringRunTest : public UbicacionTest,
                           public ::testing::WithParamInterface<LeaveDuringRunCase> {};

TEST_P(LeaveDuringRunTest, AsksAndNoLetsTheRunGoOnWhileYesEndsTheProgram) {
  const LeaveDuringRunCase& c = GetParam();
  Install("nomina.exe");
  std::optional<bool> allowed;
  dialogs_.AtPump(c.pump, [&] {
    dialogs_.Answer(c.answer);
    if (c.close_button) {
      allowed = Window().QueryUnload();
    } else {
      Window().Salida();
    }
  });
  if (c.answer == Answer::kYes) {
    EXPECT_THROW(Window().Aceptar(), ProgramEnded);
    EXPECT_EQ(dialogs_.ended(), ExitStatus::kUserLeft);
    ASSERT_EQ(dialogs_.boxes().size(), 2u);
    EXPECT_EQ(dialogs_.boxes()[0].text, ConfirmExitText("Nómina"));
    EXPECT_TRUE(surface_.hidden);
    EXPECT_EQ(surface_.texts["txtFIles"], c.listed);
    return;
  }
  Window().Aceptar();
  EXPECT_EQ(allowed, c.close_button ? std::optional<bool>(false) : std::nullopt);
  EXPECT_EQ(BoxTexts(), Strings{ConfirmExitText("Nómina")});
  EXPECT_TRUE(Window().Finished());
  EXPECT_EQ(Window().UpdateStarted(), c.update_started_after);
  EXPECT_FALSE(surface_.closed);
  EXPECT_EQ(dialogs_.ended(), std::nullopt);
  // The run has returned: the close button no longer asks.
  EXPECT_TRUE(Window().QueryUnload());
  EXPECT_EQ(dialogs_.boxes().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Ubicacion, LeaveDuringRunTest,
    ::testing::Values(
        LeaveDuringRunCase{"SalirAnsweredNo", false, Answer::kNo, 1, "", false},
        LeaveDuringRunCase{"CloseButtonAnsweredNo", true, Answer::kNo, 1, "", true},
        // Ended at the run's first pump, before it listed anything.
        LeaveDuringRunCase{"SalirAnsweredYes", false, Answer::kYes, 1, "", false},
        // Ended between records: the record before the pump was completed.
        LeaveDuringRunCase{"CloseButtonAnsweredYesBetweenRecords", true, Answer::kYes, 2,
                           "a.dll\r\n", false}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace actualiza
