#include "ui/qt/qt_startup_windows.h"

#include <gtest/gtest.h>

#include <QLabel>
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

// The question shows the publisher's logo, as the location window does; without one, the
// built-in logo.
TEST_F(QtStartupWindowsTest, PreviousVersionQuestionShowsThePublishersLogo) {
  // A PNG picture of 2 x 2 pixels, red at the top left.
  const std::string two_by_two(
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02"
      "\x00\x00\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41"
      "\x54\x78\xda\x63\xf8\xcf\x00\x04\x20\xe2\x3f\x90\x00\x00\x1b\xf2\x03\xfd\x21\x8e"
      "\x88\x90\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
      74);
  for (const std::string& logo : {std::string(), two_by_two}) {
    state_.PublisherLogo = logo;
    QImage shown;
    Windows().on_frm_message = [&shown](FrmMessageDialog& dialog) {
      shown = Find<QLabel>(dialog, "Image2")->pixmap().toImage();
      QTimer::singleShot(0, &dialog, [&dialog] { Click(Find(dialog, "Command1(0)")); });
    };
    EXPECT_EQ(Windows().Doit("Nómina"), 1);
    if (logo.empty()) {
      EXPECT_EQ(shown.size(), QSize(64, 54));
    } else {
      ASSERT_EQ(shown.size(), QSize(2, 2));
      EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(255, 0, 0));
    }
  }
}

}  // namespace
}  // namespace actualiza
