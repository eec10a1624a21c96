/*
 * Checks the Qt dialog services: message boxes with Spanish captions, the folder chooser, and the
 * pump that runs pending events. A modal call blocks, so a test first queues a zero-delay timer
 * whose callback runs inside the modal loop, copies what is on screen into locals and then
 * answers. The comparisons follow once the call has returned. The chooser tests also point the
 * process's home folder at a temporary directory, so the environment differs while they run.
 */
#include "ui/qt/qt_dialog_services.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>

#include "support/temp_dir.h"
#include "ui_qt/qt_test_support.h"

namespace actualiza {
namespace {

// One message box: the arguments given to ShowMessageBox, what must appear on screen, and how the
// box is answered. A title of nullopt must show as the default, "Actualización".
struct BoxCase {
  std::string name;
  // Line breaks come as a lone carriage return or as carriage return plus line feed, and either
  // must be shown as a single line feed: the RetryCancel text becomes two lines, "uno" and "dos".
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
  // Filled in by the timer callback while the box is open and compared after ShowMessageBox has
  // returned, when the test can no longer reach the box.
  QString text, title, default_caption;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList captions;
  QTimer::singleShot(0, [&] {
    // ShowMessageBox hands out no pointer to its box, so the callback finds it as the active modal
    // widget.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    text = box->text();
    title = box->windowTitle();
    icon = box->icon();
    for (QAbstractButton* button : box->buttons()) captions << button->text();
    if (box->defaultButton() != nullptr) default_caption = box->defaultButton()->text();
    // The RetryCancelEscape case comes this way and must get kCancel, although the default button
    // is "Reintentar".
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
  // Both lists are sorted because the order in which the box lists its buttons is not part of the
  // check; a missing or extra caption still fails.
  captions.sort();
  QStringList expected = c.captions;
  expected.sort();
  EXPECT_EQ(captions, expected);
  EXPECT_EQ(default_caption, c.default_caption);
}

// The default button is checked apart from the one clicked: YesNoDefaultsToNo clicks "Sí" while
// "No" must be the default. The Information case passes text containing tags and expects it back
// unchanged.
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

// A home folder of the test's own, for the chooser's start; the previous one comes back after.
class HomeFolder {
 public:
  // The desktop folder is read from the home folder's settings, so those of the user go too.
  explicit HomeFolder(const std::string& path) {
    // Both old values are copied into strings before the environment is changed, since the
    // pointers from getenv may not stay valid after setenv or unsetenv.
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    if (const char* config = std::getenv("XDG_CONFIG_HOME")) saved_config_ = config;
    setenv("HOME", path.c_str(), 1);
    // Without this variable the settings are looked up in .config under HOME, which now means the
    // test's folder.
    unsetenv("XDG_CONFIG_HOME");
  }
  ~HomeFolder() {
    setenv("HOME", saved_home_.c_str(), 1);
    if (saved_config_) setenv("XDG_CONFIG_HOME", saved_config_->c_str(), 1);
  }

 private:
  std::string saved_home_;
  // Holding nullopt means the variable was not set, so the destructor leaves it unset instead of
  // giving it an empty value.
  std::optional<std::string> saved_config_;
};

struct ChooserCase {
  std::string name;
  bool desktop;  // whether the home folder has a desktop folder
  // The folder typed in the chooser.
  std::string folder;
};

void PrintTo(const ChooserCase& c, std::ostream* os) { *os << c.name; }

class FolderChooserTest : public ::testing::TestWithParam<ChooserCase> {};

// The chooser speaks Spanish, opens on an existing folder with nothing typed, cannot create
// folders, and gives back the chosen folder.
TEST_P(FolderChooserTest, OpensOnAnExistingFolderInSpanishAndReturnsTheChosenFolder) {
  const ChooserCase& c = GetParam();
  TestApplication();
  TempDir home;
  // The chooser must start in the desktop folder when the home has one, and otherwise in the home
  // folder itself.
  const std::string start = c.desktop ? home / "Desktop" : home.path();
  if (c.desktop) std::filesystem::create_directory(start);
  // Made in advance because the chooser returns an existing folder. The name typed later is
  // relative to the start folder, so "datos" must come back as the start folder followed by
  // "/datos".
  std::filesystem::create_directory(start + "/" + c.folder);
  // Must come before the chooser is built, as the start folder depends on these variables. Being
  // declared after the temporary directory, it is destroyed first, so the old values are back
  // before the directory object goes.
  HomeFolder home_folder(home.path());

  FolderChooser chooser(nullptr, QStringLiteral("Ubicación del sistema"));
  EXPECT_EQ(FolderChooser::StartFolder().toStdString(), start);
  EXPECT_EQ(chooser.directory().absolutePath().toStdString(), start);
  EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Ubicación del sistema"));
  QString typed;
  QStringList captions;
  bool new_folder = false;
  // Runs inside exec below. The order matters: the initial state is read first, then the name is
  // typed, then the chooser is accepted.
  QTimer::singleShot(0, [&] {
    WaitActive(&chooser);
    // The folder's entries are listed by a thread of the toolkit; the picture shows them.
    Settle(400);
    // Taken before setText further down, so it shows what the chooser itself put in the field.
    typed = Find<QLineEdit>(chooser, "fileNameEdit")->text();
    for (QAbstractButton* button : Find<QDialogButtonBox>(chooser, "buttonBox")->buttons()) {
      captions << button->text();
    }
    captions << Find<QLabel>(chooser, "lookInLabel")->text();
    captions << Find<QLabel>(chooser, "fileNameLabel")->text();
    auto* create = Find<QToolButton>(chooser, "newFolderButton");
    // A button that is absent, hidden or disabled counts equally as being unable to create
    // folders.
    new_folder = create != nullptr && create->isVisible() && create->isEnabled();
    QImage picture = chooser.grab().toImage();
    // The picture is for a person to look at; whether saving works is not checked.
    picture.save(QString::fromStdString(SnapshotDirectory() + "/chooser_" + c.name + ".png"));
    Find<QLineEdit>(chooser, "fileNameEdit")->setText(QString::fromStdString(c.folder));
    // QFileDialog declares accept as protected, so it is called by name through the meta-object
    // system.
    QMetaObject::invokeMethod(&chooser, "accept");
    // If accepting left the chooser open, rejecting it ends the loop, so the test goes on to its
    // checks instead of hanging in exec.
    if (chooser.isVisible()) chooser.reject();
  });
  chooser.exec();

  EXPECT_EQ(typed, QString());
  EXPECT_FALSE(new_folder);
  // The list holds captions with and without the access-key mark, since a caption that was never
  // translated could appear in either form.
  for (const char* english : {"&Choose", "Cancel", "&Cancel", "Look in:", "Directory:"}) {
    EXPECT_FALSE(captions.contains(QString::fromUtf8(english))) << english;
  }
  EXPECT_TRUE(captions.contains(QStringLiteral("Cancelar"))) << captions.join("|").toStdString();
  EXPECT_EQ(chooser.chosen(), start + "/" + c.folder);
  EXPECT_TRUE(std::filesystem::is_directory(chooser.chosen()));
}

INSTANTIATE_TEST_SUITE_P(Chooser, FolderChooserTest,
                         ::testing::Values(ChooserCase{"HomeWithoutDesktop", false, "datos"},
                                           ChooserCase{"Desktop", true, "Nómina"}),
                         [](const auto& p) { return p.param.name; });

// The timer is due at once but its callback waits until events are processed, so the flag shows
// that PumpEvents really turned the event loop.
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
