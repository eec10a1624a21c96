#include "ui/qt/qt_dialog_services.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ui/qt/text.h"

namespace actualiza {

namespace {

QMessageBox::Icon ToQt(Icon icon) {
  switch (icon) {
    case Icon::kError:
      return QMessageBox::Critical;
    case Icon::kQuestion:
      return QMessageBox::Question;
    case Icon::kInformation:
      return QMessageBox::Information;
    case Icon::kNone:
      break;
  }
  return QMessageBox::NoIcon;
}

// The window that boxes and choosers belong to, so that they open centred over it.
QWidget* Owner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

}  // namespace

Answer QtDialogServices::ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                                        const std::optional<std::string>& title) {
  QMessageBox box(Owner());
  box.setWindowTitle(ToQString(title.value_or(kProgramTitle)));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToDisplayText(text));
  box.setIcon(ToQt(icon));
  auto add = [&box](QMessageBox::StandardButton which, const char* caption) {
    QPushButton* button = box.addButton(which);
    button->setText(QString::fromUtf8(caption));
    return button;
  };
  switch (buttons) {
    case Buttons::kOk: {
      QPushButton* ok = add(QMessageBox::Ok, "Aceptar");
      box.setDefaultButton(ok);
      box.setEscapeButton(ok);
      break;
    }
    case Buttons::kRetryCancel: {
      QPushButton* retry = add(QMessageBox::Retry, "Reintentar");
      QPushButton* cancel = add(QMessageBox::Cancel, "Cancelar");
      box.setDefaultButton(retry);
      box.setEscapeButton(cancel);
      break;
    }
    case Buttons::kYesNo: {
      add(QMessageBox::Yes, "Sí");
      QPushButton* no = add(QMessageBox::No, "No");
      box.setDefaultButton(no);
      box.setEscapeButton(no);
      break;
    }
  }
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Retry:
      return Answer::kRetry;
    case QMessageBox::Cancel:
      return Answer::kCancel;
    case QMessageBox::Yes:
      return Answer::kYes;
    case QMessageBox::No:
      return Answer::kNo;
    case QMessageBox::Ok:
      return Answer::kOk;
    default:
      break;
  }
  // Closed without a button: the escape button's answer.
  return EscapeAnswer(buttons);
}

void QtDialogServices::PumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

std::string QtDialogServices::BrowseForFolder(const std::string& title) {
  FolderChooser chooser(Owner(), ToQString(title));
  chooser.exec();
  // Only existing directories: the chooser refuses a name that is not one.
  return chooser.chosen();
}

bool InstallSpanishTranslations(QCoreApplication& application) {
  // The translator lives as long as the application, which keeps a pointer to it.
  auto* translator = new QTranslator(&application);
  if (!translator->load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

FolderChooser::FolderChooser(QWidget* owner, const QString& title) : QFileDialog(owner, title) {
  // The toolkit's own dialog: a desktop's chooser would speak the user's language and could
  // create folders.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly, true);
  // No new folder, no renaming or removal from the chooser.
  setOption(QFileDialog::ReadOnly, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  // Names only: the details view would add a type column that the toolkit leaves in English.
  setViewMode(QFileDialog::List);
  setDirectory(StartFolder());
}

QString FolderChooser::StartFolder() {
  QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return desktop;
  if (QFileInfo(QDir::homePath()).isDir()) return QDir::homePath();
  return QDir::rootPath();
}

std::string FolderChooser::chosen() const {
  if (result() != QDialog::Accepted) return std::string();
  const QStringList files = selectedFiles();
  if (files.size() != 1) return std::string();
  std::string path = QFile::encodeName(files.front()).toStdString();
  std::error_code error;
  return std::filesystem::is_directory(path, error) ? path : std::string();
}

void QtDialogServices::EndProgram(ExitStatus status) {
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(status));
}

}  // namespace actualiza
