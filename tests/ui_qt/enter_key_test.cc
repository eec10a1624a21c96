// What the Enter key does, for each control that can hold the focus, on each page of the location
// window and in the previous-version question: Enter presses the push button that has the focus;
// any other control passes it on to the default button, "&Continuar", which does nothing once
// disabled.

#include <gtest/gtest.h>

#include <QTimer>
#include <optional>
#include <string>

#include "support/temp_dir.h"
#include "ui/qt/frm_message_dialog.h"
#include "ui/qt/ubicacion_window.h"
#include "ui_qt/qt_test_support.h"

namespace actualiza {
namespace {

enum class Page { kWelcome, kRunning, kFinished, kFrmMessage };

enum class Effect {
  kNothing,
  kStartsTheRun,
  kAsksToLeave,
  kChoosesAFolder,
  kEndsTheProgram,
  kAnswersSi,
  kAnswersNo,
};

const char* EffectName(Effect effect) {
  switch (effect) {
    case Effect::kNothing:
      return "nothing";
    case Effect::kStartsTheRun:
      return "starts the run";
    case Effect::kAsksToLeave:
      return "asks whether to leave";
    case Effect::kChoosesAFolder:
      return "opens the folder chooser";
    case Effect::kEndsTheProgram:
      return "ends the program";
    case Effect::kAnswersSi:
      return "answers Si";
    case Effect::kAnswersNo:
      return "answers No";
  }
  return "?";
}

struct EnterCase {
  const char* name;
  Page page;
  // The control given the focus before Enter; empty to leave it where the window put it.
  const char* focus;
  Effect effect;
};

void PrintTo(const EnterCase& c, std::ostream* os) { *os << c.name; }

class EnterKeyTest : public ::testing::TestWithParam<EnterCase> {
 protected:
  EnterKeyTest() {
    TestApplication();
    WriteFileBytes(dir_ / "nomina.exe", "x");
    state_.SystemName = "Nómina";
    state_.TargetDir = dir_.path();
    state_.ProgramFile = "nomina.exe";
    state_.PackageStamp = 38000.5;
  }
  ~EnterKeyTest() override { TakeProgramEnd(); }

  // Gives the focus to the case's control, presses Enter there and tells what happened.
  Effect PressEnter(UbicacionWindow& window) {
    const EnterCase& c = GetParam();
    if (*c.focus != '\0') {
      QWidget* control = Find(window, c.focus);
      EXPECT_NE(control, nullptr) << c.focus;
      if (control == nullptr) return Effect::kNothing;
      control->setFocus(Qt::TabFocusReason);
      EXPECT_EQ(QApplication::focusWidget(), control) << c.focus << " cannot take the focus";
    }
    const int runs = runs_;
    const size_t boxes = dialogs_.script.boxes().size();
    const size_t browses = dialogs_.script.browse_titles().size();
    dialogs_.script.Answer(Answer::kNo);
    QWidget* target = QApplication::focusWidget();
    KeyClick(target != nullptr ? target : &window, Qt::Key_Return);
    if (TakeProgramEnd().has_value()) return Effect::kEndsTheProgram;
    if (runs_ != runs) return Effect::kStartsTheRun;
    if (dialogs_.script.browse_titles().size() != browses) return Effect::kChoosesAFolder;
    if (dialogs_.script.boxes().size() != boxes) return Effect::kAsksToLeave;
    return Effect::kNothing;
  }

  TempDir dir_;
  UpdateState state_;
  PumpingDialogs dialogs_;
  int runs_ = 0;
};

TEST_P(EnterKeyTest, PressesTheFocusedButtonElseTheDefault) {
  const EnterCase& c = GetParam();
  std::optional<Effect> effect;

  if (c.page == Page::kFrmMessage) {
    FrmMessageDialog dialog(dialogs_, nullptr);
    QTimer::singleShot(0, [&] {
      WaitActive(&dialog);
      Find(dialog, c.focus)->setFocus(Qt::TabFocusReason);
      KeyClick(QApplication::focusWidget(), Qt::Key_Return);
      if (dialog.isVisible()) {
        effect = Effect::kNothing;
        dialog.done(QDialog::Rejected);
      }
    });
    int answer = dialog.behaviour().Doit("Nómina");
    if (!effect) effect = answer == 1 ? Effect::kAnswersSi : Effect::kAnswersNo;
    EXPECT_EQ(EffectName(*effect), std::string(EffectName(c.effect)));
    return;
  }

  std::optional<UbicacionWindow> window;
  window.emplace(
      state_, dialogs_, SystemFileSystem(),
      [&](ProgressView& view) -> Result<RunResult> {
        ++runs_;
        view.SetProgresoMax(2);
        // The key arrives between two records, as the user's keys do.
        dialogs_.PumpEvents();
        view.AppendFilesText("nomina.exe\r\n");
        view.SetProgresoValue(1);
        return RunResult::kFinished;
      },
      nullptr);
  ASSERT_TRUE(window->behaviour().Load().ok());
  window->show();
  ASSERT_TRUE(WaitActive(&*window));
  Find(*window, "Aceptar")->setFocus();

  switch (c.page) {
    case Page::kWelcome:
      effect = PressEnter(*window);
      break;
    case Page::kRunning:
      dialogs_.script.AtPump(1, [&] {
        ASSERT_TRUE(window->behaviour().Running());
        effect = PressEnter(*window);
      });
      window->behaviour().Aceptar();
      ASSERT_EQ(runs_, 1);
      break;
    case Page::kFinished:
      window->behaviour().Aceptar();
      ASSERT_TRUE(window->behaviour().Finished());
      effect = PressEnter(*window);
      break;
    case Page::kFrmMessage:
      break;
  }
  ASSERT_TRUE(effect.has_value());
  EXPECT_EQ(EffectName(*effect), std::string(EffectName(c.effect)));
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EnterKeyTest,
    ::testing::Values(
        EnterCase{"WelcomeContinuar", Page::kWelcome, "Aceptar", Effect::kStartsTheRun},
        EnterCase{"WelcomeSalir", Page::kWelcome, "Salida", Effect::kAsksToLeave},
        EnterCase{"WelcomeCambiar", Page::kWelcome, "Cambiar", Effect::kChoosesAFolder},
        EnterCase{"WelcomeDestino", Page::kWelcome, "Destino", Effect::kStartsTheRun},
        EnterCase{"WelcomeList", Page::kWelcome, "txtFIles", Effect::kStartsTheRun},
        EnterCase{"WelcomeCheckBox", Page::kWelcome, "Check1", Effect::kStartsTheRun},
        EnterCase{"RunningContinuar", Page::kRunning, "Aceptar", Effect::kNothing},
        EnterCase{"RunningSalir", Page::kRunning, "Salida", Effect::kAsksToLeave},
        EnterCase{"RunningList", Page::kRunning, "txtFIles", Effect::kNothing},
        EnterCase{"FinishedWhereTheRunLeftIt", Page::kFinished, "", Effect::kNothing},
        EnterCase{"FinishedList", Page::kFinished, "txtFIles", Effect::kNothing},
        EnterCase{"FinishedDestino", Page::kFinished, "Destino", Effect::kNothing},
        EnterCase{"FinishedFinalizar", Page::kFinished, "Salida", Effect::kEndsTheProgram},
        EnterCase{"FrmMessageSi", Page::kFrmMessage, "Command1(0)", Effect::kAnswersSi},
        EnterCase{"FrmMessageNo", Page::kFrmMessage, "Command1(1)", Effect::kAnswersNo}),
    [](const ::testing::TestParamInfo<EnterCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace actualiza
