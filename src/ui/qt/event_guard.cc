#include "ui/qt/event_guard.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace actualiza {

namespace {

// Hides every top-level window; dialogs leave their modal loops. Neither runs a close handler.
void CloseAllWindows() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<QDialog*>(widget); dialog != nullptr && dialog->isVisible()) {
      dialog->done(QDialog::Rejected);
    } else {
      widget->hide();
    }
  }
}

}  // namespace

void GuardHandler(const std::function<void()>& handler) {
  RunEventHandler(handler, CloseAllWindows);
}

}  // namespace actualiza
