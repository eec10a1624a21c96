#include "ui/qt/qt_startup_windows.h"

#include <gtest/gtest.h>

#include <QTimer>

#include "support/temp_dir.h"
#include "ui/qt/frm_message_dialog.h"
#include "ui/qt/ubicacion_window.h"
#include "ui_qt/qt_test_support.h"

namespace actualiza {
namespace {

// The windows as start-up drives them, modal loops included.
class QtStartupWindowsTest : public ::testing::Test {
 protected:
  QtStartupWindowsTest() {
    TestApplication();
    WriteFileBytes(dir_ / "nomina.exe", "x");
    state_.SystemName = "Nómina";
    state_.TargetDir = dir_.path();
    state_.ProgramFile = "nomina.exe";
  }
  ~QtStartupWindowsTest() override { TakeProgramEnd(); }

  QtStartupWindows& Windows() {
    if (!windows_) {
      windows_.emplace(state_, dialogs_, SystemFileSystem(),
                       [this](ProgressView& view) -> Result<RunResult> {
                         ++runs_;
                         view.SetFilesText("nomina.exe\r\n");
                         dialogs_.PumpEvents();
                         return result_;
                       });
    }
    return *windows_;
  }

  // Runs `act` with the location window once it is open.
  void WhenOpen(std::function<void(UbicacionWindow&)> act) {
    Windows().on_ubicacion = [act](UbicacionWindow& window) {
      QTimer::singleShot(0, &window, [&window, act] {
        WaitActive(&window);
        act(window);
      });
    };
  }

  TempDir dir_;
  UpdateState state_;
  PumpingDialogs dialogs_;
  std::optional<QtStartupWindows> windows_;
  int runs_ = 0;
  RunResult result_ = RunResult::kFinished;
};

TEST_F(QtStartupWindowsTest, ContinuarThenFinalizarEndsTheProgramWithTheRunsStatus) {
  result_ = RunResult::kFinishedWithErrors;
  WhenOpen([](UbicacionWindow&) {
    KeyClick(QApplication::focusWidget(), Qt::Key_Return);
    KeyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  try {
    (void)Windows().ShowLocationWindow();
    ADD_FAILURE() << "the program did not end";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, ExitStatus::kFailedFiles);
  }
  EXPECT_EQ(runs_, 1);
}

TEST_F(QtStartupWindowsTest, CloseAfterTheRunReturnsTheStatusToStartUp) {
  WhenOpen([](UbicacionWindow& window) {
    Click(Find(window, "Aceptar"));
    window.close();
  });
  Result<ExitStatus> status = Windows().ShowLocationWindow();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, ExitStatus::kSuccess);
  EXPECT_TRUE(dialogs_.script.boxes().empty());
}

TEST_F(QtStartupWindowsTest, BackdropAndPreviousVersionQuestion) {
  ASSERT_TRUE(Windows().SetTitleLabels("Actualización de Nómina").ok());
  ASSERT_TRUE(Windows().SetCaption("Actualización de Nómina").ok());
  ASSERT_TRUE(Windows().ShowBackdrop().ok());
  ASSERT_TRUE(Windows().PaintBackdrop().ok());
  EXPECT_TRUE(Windows().backdrop().isVisible());
  EXPECT_EQ(Windows().backdrop().windowTitle(), "Actualización de Nómina");
  EXPECT_EQ(Windows().backdrop().Drawing().pixelColor(10, 0), QColor(0, 0, 255));

  Windows().on_frm_message = [](FrmMessageDialog& dialog) {
    QTimer::singleShot(0, &dialog, [&dialog] { Click(Find(dialog, "Command1(0)")); });
  };
  EXPECT_EQ(Windows().Doit("Nómina"), 1);
}

}  // namespace
}  // namespace actualiza
