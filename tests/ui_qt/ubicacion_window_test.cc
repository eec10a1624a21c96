#include "ui/qt/ubicacion_window.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <optional>

#include "support/run_writes.h"
#include "support/temp_dir.h"
#include "ui/control_table.h"
#include "ui/twips.h"
#include "ui_qt/qt_test_support.h"

namespace actualiza {
namespace {

class UbicacionWindowTest : public ::testing::Test {
 protected:
  UbicacionWindowTest() {
    TestApplication();
    WriteFileBytes(dir_ / "nomina.exe", "x");
    state_.SystemName = "Nómina";
    state_.TargetDir = dir_.path();
    state_.ProgramFile = "nomina.exe";
    state_.PackageStamp = 38000.5;
    window_.emplace(
        state_, dialogs_, SystemFileSystem(), [this](ProgressView& view) { return Run(view); },
        nullptr);
    EXPECT_TRUE(window_->behaviour().Load().ok());
    window_->show();
    EXPECT_TRUE(WaitActive(&*window_));
    Find(*window_, "Aceptar")->setFocus();
  }

  ~UbicacionWindowTest() override { TakeProgramEnd(); }

  Result<RunResult> Run(ProgressView& view) {
    ++runs_;
    view.SetProgresoMax(3);
    dialogs_.PumpEvents();
    view.SetDescripcion("Descomprimiendo:\r" + dir_.path() + "/a.dll");
    view.SetFilesText(view.FilesText() + "a.dll\r\n");
    view.SetFilesCaret(view.FilesText().size());
    view.SetProgresoValue(2);
    dialogs_.PumpEvents();
    view.SetLabel2("La actualización  finalizó satisfactoriamente");
    return RunResult::kFinished;
  }

  // Presses a key where the user's focus is.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    KeyClick(target != nullptr ? target : &*window_, key, modifiers);
  }

  void Click(const char* name) { actualiza::Click(Find(*window_, name)); }

  // The page that shows in the middle of the area that all three pages cover.
  std::string FrontPage() {
    QPoint middle(TwipsToPixels(3000), TwipsToPixels(2600));
    for (const char* page : {"Frame1", "Frame2", "Frame3"}) {
      if (ShowsAt(*window_, Find(*window_, page), middle)) return page;
    }
    return "";
  }

  TempDir dir_;
  UpdateState state_;
  PumpingDialogs dialogs_;
  std::optional<UbicacionWindow> window_;
  int runs_ = 0;
};

TEST_F(UbicacionWindowTest, EveryControlIsBuiltFromTheLayoutTable) {
  EXPECT_EQ(window_->objectName(), "Ubicacion");
  EXPECT_EQ(window_->size(), QSize(426, 289));
  EXPECT_EQ(window_->windowTitle(), "Actualización de Nómina");
  EXPECT_FALSE(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
  for (const ControlSpec& spec : UbicacionLayout().controls) {
    QWidget* widget = Find(*window_, std::string(spec.name).c_str());
    ASSERT_NE(widget, nullptr) << spec.name;
    if (spec.kind != ControlKind::kLine) {
      EXPECT_EQ(widget->geometry(), QRect(TwipsToPixels(spec.left), TwipsToPixels(spec.top),
                                          TwipsToPixels(spec.width), TwipsToPixels(spec.height)))
          << spec.name;
    }
  }
  auto* desc = Find<QLabel>(*window_, "Desc");
  EXPECT_TRUE(desc->text().startsWith(QString(27, ' ') + "Bienvenido al programa"));
  EXPECT_EQ(desc->text().count('\n'), 8);
  EXPECT_EQ(window_->Text("Desc").find('\n'), std::string::npos);
  EXPECT_TRUE(Find<QLabel>(*window_, "Label5")->text().startsWith("Fecha de actualización: "));
  EXPECT_TRUE(Find<QLabel>(*window_, "Label5")->font().bold());
  EXPECT_EQ(Find<QLineEdit>(*window_, "Destino")->text().toStdString(), dir_.path());
  EXPECT_EQ(Find<QGroupBox>(*window_, "Frame")->title(), "Ubicación del sistema:");
  EXPECT_TRUE(Find<QPushButton>(*window_, "Aceptar")->isDefault());
  EXPECT_DOUBLE_EQ(Find(*window_, "Label2")->font().pointSizeF(), 9.75);
  EXPECT_EQ(FrontPage(), "Frame2");
}

TEST_F(UbicacionWindowTest, TabOrderAndAccessibleTexts) {
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    order.push_back(QApplication::focusWidget()->objectName().toStdString());
    Key(Qt::Key_Tab);
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"Aceptar", "Salida", "txtFIles", "Destino", "Cambiar"}));

  auto name = [&](const char* control) {
    return QAccessible::queryAccessibleInterface(Find(*window_, control))->text(QAccessible::Name);
  };
  auto value = [&](const char* control) {
    return QAccessible::queryAccessibleInterface(Find(*window_, control))->text(QAccessible::Value);
  };
  EXPECT_EQ(name("Aceptar"), "Continuar");
  EXPECT_EQ(name("Salida"), "Salir");
  EXPECT_EQ(name("Check1"), "Actualización completa");
  EXPECT_EQ(name("Label4"), "Archivos:");
  EXPECT_EQ(name("Destino"), "Destino");
  EXPECT_EQ(value("Destino").toStdString(), dir_.path());
}

TEST_F(UbicacionWindowTest, EnterRunsTheUpdateAndShowsTheFinishPage) {
  Key(Qt::Key_Return);

  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(FrontPage(), "Frame3");
  EXPECT_FALSE(Find(*window_, "Aceptar")->isEnabled());
  EXPECT_EQ(Find<QPushButton>(*window_, "Salida")->text(), "Finalizar");
  EXPECT_TRUE(Find(*window_, "Check1")->isHidden());
  auto* list = Find<QPlainTextEdit>(*window_, "txtFIles");
  EXPECT_EQ(list->toPlainText(), "a.dll\n");
  EXPECT_EQ(list->textCursor().position(), 6);
  EXPECT_EQ(window_->Text("txtFIles"), "a.dll\r\n");
  EXPECT_EQ(Find<QProgressBar>(*window_, "Progreso")->maximum(), 3);
  EXPECT_EQ(Find<QProgressBar>(*window_, "Progreso")->value(), 2);
  // The list stays in view above the finish page.
  EXPECT_TRUE(ShowsAt(*window_, list, list->mapTo(&*window_, QPoint(20, 20))));

  Key(Qt::Key_Return);
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(TakeProgramEnd(), std::nullopt);

  Key(Qt::Key_Escape);
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kSuccess);
}

TEST_F(UbicacionWindowTest, SalirAnsweredNoKeepsTheWelcomePage) {
  dialogs_.script.Answer(Answer::kNo);
  Click("Salida");
  ASSERT_EQ(dialogs_.script.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.script.boxes()[0].buttons, Buttons::kYesNo);
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(FrontPage(), "Frame2");
  EXPECT_EQ(TakeProgramEnd(), std::nullopt);
}

TEST_F(UbicacionWindowTest, CloseButtonAnsweredYesEndsTheProgram) {
  dialogs_.script.Answer(Answer::kNo);
  window_->close();
  EXPECT_TRUE(window_->isVisible());

  dialogs_.script.Answer(Answer::kYes);
  window_->close();
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kUserLeft);
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(dialogs_.script.boxes().size(), 3u);  // asked twice, then the notice
}

TEST_F(UbicacionWindowTest, SalirDuringTheRunAnsweredYesEndsTheProgram) {
  dialogs_.script.AtPump(1, [&] {
    dialogs_.script.Answer(Answer::kYes);
    Click("Salida");
  });
  Click("Aceptar");
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kUserLeft);
  EXPECT_EQ(window_->Text("txtFIles"), "");
  EXPECT_EQ(runs_, 1);
}

TEST_F(UbicacionWindowTest, SecondContinuarDuringTheRunStartsNothing) {
  dialogs_.script.AtPump(1, [&] { Click("Aceptar"); });
  Click("Aceptar");
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(FrontPage(), "Frame3");
}

TEST_F(UbicacionWindowTest, MissingDirectoryKeepsFocusInDestino) {
  Find<QLineEdit>(*window_, "Destino")->setText(QString::fromStdString(dir_ / "falta"));
  Click("Aceptar");
  ASSERT_EQ(dialogs_.script.boxes().size(), 1u);
  EXPECT_EQ(dialogs_.script.boxes()[0].text, "No existe el directorio:\r" + (dir_ / "falta"));
  EXPECT_EQ(QApplication::focusWidget(), Find(*window_, "Destino"));
  EXPECT_EQ(runs_, 0);
}

TEST_F(UbicacionWindowTest, CambiarAndTheFullUpdateBoxReachTheRun) {
  dialogs_.script.Browse(dir_.path() + "/");
  Click("Cambiar");
  EXPECT_EQ(Find<QLineEdit>(*window_, "Destino")->text().toStdString(), dir_.path() + "/");
  EXPECT_EQ(dialogs_.script.browse_titles(), std::vector<std::string>{"Ubicación del sistema"});

  Find<QCheckBox>(*window_, "Check1")->setChecked(true);
  CheckState seen = CheckState::kUnchecked;
  dialogs_.script.AtPump(1, [&] { seen = window_->behaviour().Check1State(); });
  Click("Aceptar");
  EXPECT_EQ(seen, CheckState::kChecked);
  EXPECT_EQ(state_.TargetDir, dir_.path() + "/");
}

TEST_F(UbicacionWindowTest, AccessKeysPressTheButtons) {
  dialogs_.script.Answer(Answer::kNo);
  Key(Qt::Key_S, Qt::AltModifier);
  Settle(300);
  EXPECT_EQ(dialogs_.script.boxes().size(), 1u);
  Key(Qt::Key_C, Qt::AltModifier);
  Settle(300);
  EXPECT_EQ(runs_, 1);
}

// Counts the paints of one widget.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A run that writes for every file: the window takes every write at once but repaints at its
// frame rate, then shows the run's last state; every line is there, in order, for the eye and for
// screen readers.
TEST(UbicacionWindowFrames, ManyFilesRepaintAtTheFrameRateAndEndInTheLastState) {
  TestApplication();
  TempDir dir;
  WriteFileBytes(dir / "nomina.exe", "x");
  UpdateState state;
  state.SystemName = "Nómina";
  state.TargetDir = dir.path();
  state.ProgramFile = "nomina.exe";
  PumpingDialogs dialogs;
  constexpr int kFiles = 400;
  std::optional<UbicacionWindow> window;
  std::optional<PaintCounter> list_paints;
  std::optional<PaintCounter> bar_paints;
  QElapsedTimer clock;
  std::string expected;
  window.emplace(
      state, dialogs, SystemFileSystem(),
      [&](ProgressView& view) -> Result<RunResult> {
        view.SetProgresoMax(kFiles + 1);
        dialogs.PumpEvents();
        Settle(100);  // the progress page, painted before the work
        list_paints.emplace(Find<QPlainTextEdit>(*window, "txtFIles")->viewport());
        bar_paints.emplace(Find(*window, "Progreso"));
        clock.start();
        for (const std::string& name :
             WriteAsARunDoes(view, kFiles, [&] { dialogs.PumpEvents(); })) {
          expected += name + "\n";
        }
        return RunResult::kFinished;
      },
      nullptr);
  ASSERT_TRUE(window->behaviour().Load().ok());
  window->show();
  ASSERT_TRUE(WaitActive(&*window));
  Click(Find(*window, "Aceptar"));
  const qint64 elapsed = clock.elapsed();

  // At most one repaint a frame while the run works (and one more at its end).
  const int frames = static_cast<int>(elapsed / kFrameInterval.count()) + 2;
  EXPECT_LE(list_paints->paints, frames) << elapsed << " ms";
  EXPECT_LE(bar_paints->paints, frames) << elapsed << " ms";
  EXPECT_LT(list_paints->paints, kFiles / 4);

  auto* list = Find<QPlainTextEdit>(*window, "txtFIles");
  EXPECT_EQ(list->toPlainText().toStdString(), expected);
  EXPECT_EQ(list->textCursor().position(), list->toPlainText().size());
  EXPECT_EQ(Find<QProgressBar>(*window, "Progreso")->value(), kFiles);
  EXPECT_EQ(Find<QLabel>(*window, "Descripcion")->text().toStdString(),
            "Descomprimiendo:\narchivo" + std::to_string(kFiles - 1) + ".dll");

  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(accessible, nullptr);
  ASSERT_NE(accessible->textInterface(), nullptr);
  QAccessibleTextInterface* text = accessible->textInterface();
  EXPECT_EQ(text->text(0, text->characterCount()).toStdString(), expected);
  EXPECT_EQ(TakeProgramEnd(), std::nullopt);
}

// A directory whose name is not valid UTF-8 shows with replacement characters, but reaches the
// program byte for byte until the user changes it.
TEST_F(UbicacionWindowTest, DestinoKeepsTheBytesItWasGiven) {
  const std::string latin1 = dir_.path() + "/N\xf3mina";
  window_->SetText("Destino", latin1);
  EXPECT_EQ(window_->Text("Destino"), latin1);
  EXPECT_TRUE(
      Find<QLineEdit>(*window_, "Destino")->text().endsWith(QChar(0xFFFD) + QString("mina")));
  Find<QLineEdit>(*window_, "Destino")->setText(QStringLiteral("/otro"));
  EXPECT_EQ(window_->Text("Destino"), "/otro");
}

// A PNG picture of 2 x 2 pixels, red at the top left.
const std::string kTwoByTwoPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02"
    "\x00\x00\x00\x02\x08\x02\x00\x00\x00\xfd\xd4\x9a\x73\x00\x00\x00\x11\x49\x44\x41"
    "\x54\x78\xda\x63\xf8\xcf\x00\x04\x20\xe2\x3f\x90\x00\x00\x1b\xf2\x03\xfd\x21\x8e"
    "\x88\x90\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    74);

// The publisher's web address replaces the built-in one, and the publisher's picture the
// built-in logo; a picture that does not decode leaves the built-in logo.
TEST(UbicacionWindowPublisher, ShowsThePublishersAddressAndLogo) {
  TestApplication();
  struct Case {
    std::string address;
    std::string logo;
    QString shown_address;
    QSize shown_size;
  };
  for (const Case& c : {Case{"", "", "www.example.com", QSize(64, 54)},
                        Case{"https://www.ejemplo.es/", kTwoByTwoPng, "https://www.ejemplo.es/",
                             QSize(2, 2)},
                        Case{"http://ejemplo.es", kTwoByTwoPng.substr(0, 45), "http://ejemplo.es",
                             QSize(64, 54)}}) {
    UpdateState state;
    state.SystemName = "Nómina";
    state.PackageStamp = 38000.5;
    state.PublisherAddress = c.address;
    state.PublisherLogo = c.logo;
    PumpingDialogs dialogs;
    UbicacionWindow window(
        state, dialogs, SystemFileSystem(),
        [](ProgressView&) -> Result<RunResult> { return RunResult::kFinished; }, nullptr);
    ASSERT_TRUE(window.behaviour().Load().ok());
    EXPECT_EQ(Find<QLabel>(window, "Label1")->text(), c.shown_address);
    const QImage shown = Find<QLabel>(window, "Image1")->pixmap().toImage();
    EXPECT_EQ(shown.size(), c.shown_size) << c.address;
    if (c.shown_size == QSize(2, 2)) {
      EXPECT_EQ(QColor(shown.pixel(0, 0)), QColor(255, 0, 0));
    }
  }
}

TEST(FormatStampForLocale, DateAloneAtMidnight) {
  TestApplication();
  const std::string midnight = FormatStampForLocale(45000.0);
  const std::string evening = FormatStampForLocale(45000.75);
  EXPECT_EQ(midnight.find(':'), std::string::npos) << midnight;
  // The same short date, then a space and the time.
  ASSERT_GT(evening.size(), midnight.size()) << evening;
  EXPECT_EQ(evening.substr(0, midnight.size() + 1), midnight + " ");
  EXPECT_NE(evening.find("18"), std::string::npos) << evening;
}

}  // namespace
}  // namespace actualiza
