#include "ui/qt/qt_dialog_services.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "ui_qt/qt_test_support.h"

namespace actualiza {
namespace {

struct BoxCase {
  std::string name;
  std::string text;
  Icon icon;
  Buttons buttons;
  std::optional<std::string> title;
  // What the box must show.
  QString shown_text;
  QString shown_title;
  QMessageBox::Icon shown_icon;
  QStringList captions;
  QString default_caption;
  // The caption clicked, or empty for the Esc key, and the answer expected.
  QString click;
  Answer answer;
};

void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxTest, ShowsSpanishButtonsAndReturnsTheAnswer) {
  TestApplication();
  const BoxCase& c = GetParam();
  QString text, title, default_caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList captions;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    for (QAbstractButton* button : box->buttons()) captions << button->text();
    if (box->defaultButton() != nullptr) default_caption = box->defaultButton()->text();
    if (c.click.isEmpty()) {
      KeyClick(box, Qt::Key_Escape);
      return;
    }
    for (QAbstractButton* button : box->buttons()) {
      if (button->text() == c.click) button->click();
    }
  });

  QtDialogServices dialogs;
  Answer answer = dialogs.ShowMessageBox(c.text, c.icon, c.buttons, c.title);

  EXPECT_EQ(answer, c.answer);
  EXPECT_EQ(text, c.shown_text);
  EXPECT_EQ(title, c.shown_title);
  EXPECT_EQ(icon, c.shown_icon);
  captions.sort();
  QStringList expected = c.captions;
  expected.sort();
  EXPECT_EQ(captions, expected);
  EXPECT_EQ(default_caption, c.default_caption);
}

INSTANTIATE_TEST_SUITE_P(QtDialogServices, MessageBoxTest,
                         ::testing::Values(BoxCase{"OkWithoutTitle",
                                                   "Archivo: a Incompleto\rFavor",
                                                   Icon::kError,
                                                   Buttons::kOk,
                                                   std::nullopt,
                                                   "Archivo: a Incompleto\nFavor",
                                                   "Actualización",
                                                   QMessageBox::Critical,
                                                   {"Aceptar"},
                                                   "Aceptar",
                                                   "Aceptar",
                                                   Answer::kOk},
                                           BoxCase{"RetryCancel",
                                                   "uno\r\ndos",
                                                   Icon::kError,
                                                   Buttons::kRetryCancel,
                                                   std::nullopt,
                                                   "uno\ndos",
                                                   "Actualización",
                                                   QMessageBox::Critical,
                                                   {"Reintentar", "Cancelar"},
                                                   "Reintentar",
                                                   "Reintentar",
                                                   Answer::kRetry},
                                           BoxCase{"RetryCancelEscape",
                                                   "x",
                                                   Icon::kNone,
                                                   Buttons::kRetryCancel,
                                                   std::nullopt,
                                                   "x",
                                                   "Actualización",
                                                   QMessageBox::NoIcon,
                                                   {"Reintentar", "Cancelar"},
                                                   "Reintentar",
                                                   "",
                                                   Answer::kCancel},
                                           BoxCase{"YesNoDefaultsToNo",
                                                   "¿ Desea salir ?",
                                                   Icon::kQuestion,
                                                   Buttons::kYesNo,
                                                   "Actualización de X",
                                                   "¿ Desea salir ?",
                                                   "Actualización de X",
                                                   QMessageBox::Question,
                                                   {"Sí", "No"},
                                                   "No",
                                                   "Sí",
                                                   Answer::kYes},
                                           BoxCase{"YesNoAnsweredNo",
                                                   "q",
                                                   Icon::kQuestion,
                                                   Buttons::kYesNo,
                                                   "T",
                                                   "q",
                                                   "T",
                                                   QMessageBox::Question,
                                                   {"Sí", "No"},
                                                   "No",
                                                   "No",
                                                   Answer::kNo},
                                           BoxCase{"Information",
                                                   "<b>no</b> rich text",
                                                   Icon::kInformation,
                                                   Buttons::kOk,
                                                   "T",
                                                   "<b>no</b> rich text",
                                                   "T",
                                                   QMessageBox::Information,
                                                   {"Aceptar"},
                                                   "Aceptar",
                                                   "Aceptar",
                                                   Answer::kOk}),
                         [](const auto& p) { return p.param.name; });

TEST(QtDialogServices, PumpEventsRunsPendingEvents) {
  TestApplication();
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  QtDialogServices dialogs;
  dialogs.PumpEvents();
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace actualiza
