/*
 * Checks the backdrop window: a blue-to-black gradient painted once into an image, two title
 * labels whose font follows the window's width, and the program end recorded when it is closed.
 * The fixture sets the titles before a test shows or paints the window. Its destructor takes a
 * program end that is still recorded, so none leaks into the next test.
 */
#include "ui/qt/presentacion_window.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QLabel>

#include "ui_qt/qt_test_support.h"

namespace actualiza {
namespace {

class PresentacionWindowTest : public ::testing::Test {
 protected:
  // The comma expression makes the application object before the window, because Qt needs a
  // QApplication before a widget can be constructed. dialogs_ is declared before window_, so its
  // script already exists when it is passed.
  PresentacionWindowTest() : window_((TestApplication(), dialogs_.script)) {
    window_.behaviour().SetTitleLabels("Actualización de Nómina");
    window_.behaviour().SetCaption("Actualización de Nómina");
  }
  ~PresentacionWindowTest() override { TakeProgramEnd(); }

  PumpingDialogs dialogs_;
  PresentacionWindow window_;
};

TEST_F(PresentacionWindowTest, GradientIsPaintedOnceIntoThePersistentImage) {
  window_.resize(800, 600);
  window_.show();
  window_.PaintBackdrop();

  const QImage& drawing = window_.Drawing();
  // The blue level falls by one about every 2.35 rows (600 rows over 255 steps): 255 at row 0, 254
  // at row 2 and 0 at the last row, 599.
  EXPECT_EQ(drawing.pixelColor(400, 0), QColor(0, 0, 255));
  EXPECT_EQ(drawing.pixelColor(400, 2), QColor(0, 0, 254));
  EXPECT_EQ(drawing.pixelColor(799, 599), QColor(0, 0, 0));
  // The small title sits in the top-left corner: light text (the gradient has no red) with a
  // black copy behind it.
  bool light = false;
  // Searches a small area instead of one fixed pixel, because the exact shape of the letters
  // depends on the font in use.
  for (int x = 4; x < 60 && !light; ++x) {
    for (int y = 4; y < 20 && !light; ++y) light = drawing.pixelColor(x, y).red() > 200;
  }
  EXPECT_TRUE(light);

  // Growing the window does not paint again: the new area shows the background colour.
  window_.resize(900, 700);
  QImage shown = window_.grab().toImage();
  // Both points lie outside the painted 800 by 600 area, one below it and one to its right; the
  // two after them lie inside and must keep the gradient.
  EXPECT_EQ(shown.pixelColor(400, 650), QColor(58, 110, 165));
  EXPECT_EQ(shown.pixelColor(850, 100), QColor(58, 110, 165));
  EXPECT_EQ(shown.pixelColor(400, 599), QColor(0, 0, 0));
  EXPECT_EQ(shown.pixelColor(400, 0), QColor(0, 0, 255));
}

TEST_F(PresentacionWindowTest, TitleLabelsAreShadowedAndSizedByWidth) {
  auto* frente = Find<QLabel>(window_, "lblFrente");
  auto* sombra = Find<QLabel>(window_, "lblSombra");
  ASSERT_NE(frente, nullptr);
  ASSERT_NE(sombra, nullptr);
  EXPECT_EQ(frente->text(), "Actualización de Nómina");
  EXPECT_EQ(sombra->pos() - frente->pos(), QPoint(4, 4));
  // Sibling widgets are stacked in child order, so the later index puts the front label above its
  // shadow.
  EXPECT_GT(window_.children().indexOf(frente), window_.children().indexOf(sombra));
  EXPECT_EQ(frente->palette().color(QPalette::WindowText), QColor(Qt::white));
  EXPECT_TRUE(frente->font().italic());
  EXPECT_GE(QFontInfo(frente->font()).weight(), static_cast<int>(QFont::Bold));

  // The rule looks at the outer width, frame included.
  window_.resize(800, 600);
  window_.show();
  const int frame = window_.frameGeometry().width() - window_.width();
  EXPECT_EQ(frente->font().pointSize(), 24);
  // Subtracting the frame makes the outer width exactly 1001, which must give 28 points; 1000 must
  // give 24 again, so the larger font starts just above 1000.
  window_.resize(1001 - frame, 600);
  EXPECT_EQ(frente->font().pointSize(), 28);
  EXPECT_EQ(sombra->font().pointSize(), 28);
  window_.resize(1000 - frame, 600);
  EXPECT_EQ(frente->font().pointSize(), 24);
  EXPECT_EQ(sombra->font().pointSize(), 24);
}

TEST_F(PresentacionWindowTest, ClosingTheBackdropEndsTheProgram) {
  window_.show();
  window_.close();
  EXPECT_EQ(TakeProgramEnd(), ExitStatus::kEndedBySystem);
}

}  // namespace
}  // namespace actualiza
