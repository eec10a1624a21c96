/*
 * Opens the previous-version question as a real modal dialog and checks the number it answers for
 * several ways of leaving it. A zero-delay timer is queued before the modal call, so its callback
 * runs inside the dialog's own event loop: it copies what is shown into locals, then performs the
 * case's act. The comparisons come after the loop has returned, and the last one checks that no
 * program end was recorded.
 */
#include "ui/qt/frm_message_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "ui_qt/qt_test_support.h"

namespace actualiza {
namespace {

struct UserCase {
  std::string name;
  // What the user does once the dialog is open.
  std::function<void(FrmMessageDialog&)> act;
  int answer;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the object's raw bytes.
void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

// Looks the focus widget up again at each call, so a Tab sent first decides where the next key
// lands. The dialog itself takes the key when nothing has the focus.
void KeyAtFocus(FrmMessageDialog& dialog, Qt::Key key) {
  QWidget* target = QApplication::focusWidget();
  KeyClick(target != nullptr ? target : &dialog, key);
}

class FrmMessageDialogTest : public ::testing::TestWithParam<UserCase> {};

TEST_P(FrmMessageDialogTest, DoitAnswers) {
  TestApplication();
  PumpingDialogs dialogs;
  FrmMessageDialog dialog(dialogs, nullptr);
  bool acted = false;
  QString title;
  QString question;
  QString focus;
  QTimer::singleShot(0, [&] {
    WaitActive(&dialog);
    title = dialog.windowTitle();
    question = Find<QLabel>(dialog, "Label1")->text();
    // Read before the act, which may move the focus or close the dialog.
    if (QWidget* focused = QApplication::focusWidget()) focus = focused->objectName();
    GetParam().act(dialog);
    acted = true;
    // Whatever the case did, the test must not hang.
    if (dialog.isVisible()) QTimer::singleShot(0, [&] { dialog.done(QDialog::Rejected); });
  });

  int answer = dialog.behaviour().Doit("Nómina");

  EXPECT_TRUE(acted);
  EXPECT_EQ(answer, GetParam().answer);
  EXPECT_EQ(title, "Nómina");
  EXPECT_EQ(question,
            "La actualización ha detectado que existe una version anterior del sistema  Nómina, "
            "¿ desea actualizar de la versión anterior a la nueva versión?");
  EXPECT_EQ(focus, "Command1(0)");
  EXPECT_EQ(dialog.size(), QSize(505, 117));
  EXPECT_EQ(TakeProgramEnd(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    FrmMessage, FrmMessageDialogTest,
    ::testing::Values(UserCase{"EnterAtOncePressesSi",
                               [](FrmMessageDialog& d) { KeyAtFocus(d, Qt::Key_Return); }, 1},
                      UserCase{"ClickNo",
                               [](FrmMessageDialog& d) { Click(Find(d, "Command1(1)")); }, 0},
                      UserCase{"TabThenEnterPressesNo",
                               [](FrmMessageDialog& d) {
                                 // Tab moves the focus from Command1(0) to Command1(1), so Return
                                 // gives 0 here, where Return alone gives 1.
                                 KeyAtFocus(d, Qt::Key_Tab);
                                 KeyAtFocus(d, Qt::Key_Return);
                               },
                               0},
                      UserCase{"CloseButtonIsNo", [](FrmMessageDialog& d) { d.close(); }, 0},
                      UserCase{"EscapeDoesNothing",
                               [](FrmMessageDialog& d) {
                                 // Escape must leave the dialog open; the click that follows ends
                                 // the loop with a definite answer, 1.
                                 KeyAtFocus(d, Qt::Key_Escape);
                                 EXPECT_TRUE(d.isVisible());
                                 Click(Find(d, "Command1(0)"));
                               },
                               1}),
    [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace actualiza
