#include "ui/qt/qt_dialog_services.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <cstdio>
#include <cstdlib>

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
  // The chooser starts at the desktop with nothing preselected and offers directories only.
  QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  QString chosen = QFileDialog::getExistingDirectory(Owner(), ToQString(title), start,
                                                     QFileDialog::ShowDirsOnly);
  return chosen.toStdString();
}

void QtDialogServices::EndProgram(ExitStatus status) {
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(status));
}

}  // namespace actualiza
