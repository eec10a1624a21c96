#include "ui/qt/event_guard.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace actualiza {

namespace {

std::optional<ExitStatus> recorded_end;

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
  try {
    handler();
  } catch (const ProgramEnded& ended) {
    if (!recorded_end) recorded_end = ended.status;
    CloseAllWindows();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "actualiza: %s\n", e.what());
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(ExitStatus::kFailure));
  }
}

std::optional<ExitStatus> TakeProgramEnd() {
  std::optional<ExitStatus> end = recorded_end;
  recorded_end.reset();
  return end;
}

void RethrowProgramEnd() {
  if (std::optional<ExitStatus> end = TakeProgramEnd()) throw ProgramEnded{*end};
}

}  // namespace actualiza
