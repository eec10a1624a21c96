// Renders every window and page to PNG files, for the documentation and for a look at the
// layouts: ACTUALIZA_SNAPSHOT_DIR=<dir> test_ui_qt --gtest_filter='Snapshot*'

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTimer>

#include "support/temp_dir.h"
#include "ui/qt/frm_message_dialog.h"
#include "ui/qt/presentacion_window.h"
#include "ui/qt/ubicacion_window.h"
#include "ui_qt/qt_test_support.h"

namespace actualiza {
namespace {

// Saves `image` as `name` in the snapshot directory and reads it back.
QImage SaveAndReload(const QImage& image, const std::string& name) {
  QString path = QString::fromStdString(SnapshotDirectory() + "/" + name);
  EXPECT_TRUE(image.save(path, "PNG")) << name;
  return QImage(path);
}

TEST(Snapshot, EveryWindowAndPage) {
  TestApplication();
  PumpingDialogs dialogs;
  TempDir dir;
  WriteFileBytes(dir / "nomina.exe", "x");
  UpdateState state;
  state.SystemName = "Nómina";
  state.TargetDir = dir.path();
  state.ProgramFile = "nomina.exe";
  state.PackageStamp = 45000.75;

  PresentacionWindow backdrop(dialogs);
  backdrop.behaviour().SetTitleLabels("Actualización de Nómina");
  backdrop.behaviour().SetCaption("Actualización de Nómina");
  backdrop.resize(1024, 700);
  backdrop.show();
  backdrop.PaintBackdrop();
  QImage screen = backdrop.grab().toImage();
  EXPECT_EQ(SaveAndReload(screen, "presentacion.png").size(), QSize(1024, 700));

  QImage progress;
  UbicacionWindow window(
      state, dialogs, SystemFileSystem(),
      [&](ProgressView& view) -> Result<RunResult> {
        view.SetProgresoMax(4);
        view.SetProgresoValue(2);
        view.SetDescripcion("Descomprimiendo:\r" + dir.path() + "/nomina.exe");
        view.SetFilesText("nomina.exe\r\nayuda.hlp\r\n");
        view.SetFilesCaret(view.FilesText().size());
        dialogs.PumpEvents();
        progress = window.grab().toImage();
        view.SetFilesText(view.FilesText() + "\r\n2 archivo(s) actualizado(s)..\r\n");
        return RunResult::kFinished;
      },
      &backdrop);
  ASSERT_TRUE(window.behaviour().Load().ok());
  window.show();
  QImage welcome = window.grab().toImage();
  EXPECT_EQ(SaveAndReload(welcome, "ubicacion_bienvenida.png").size(), QSize(426, 289));

  // The whole screen as the user sees it: the window centred over the backdrop.
  QPainter painter(&screen);
  painter.drawImage((screen.width() - welcome.width()) / 2,
                    (screen.height() - welcome.height()) / 2, welcome);
  painter.end();
  SaveAndReload(screen, "pantalla.png");

  window.behaviour().Aceptar();
  EXPECT_EQ(SaveAndReload(progress, "ubicacion_progreso.png").size(), QSize(426, 289));
  EXPECT_EQ(SaveAndReload(window.grab().toImage(), "ubicacion_final.png").size(), QSize(426, 289));
  // The pages differ where the finish page covers the progress page.
  EXPECT_NE(progress, window.grab().toImage());

  FrmMessageDialog question(dialogs, nullptr);
  QImage asked;
  QTimer::singleShot(0, [&] {
    asked = question.grab().toImage();
    question.behaviour().Command1Click(1);
  });
  EXPECT_EQ(question.behaviour().Doit("Nómina"), 0);
  EXPECT_EQ(SaveAndReload(asked, "frm_message.png").size(), QSize(505, 117));
}

}  // namespace
}  // namespace actualiza
