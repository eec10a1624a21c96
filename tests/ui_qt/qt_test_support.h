#ifndef ACTUALIZA_TESTS_UI_QT_QT_TEST_SUPPORT_H_
#define ACTUALIZA_TESTS_UI_QT_QT_TEST_SUPPORT_H_

#include <QApplication>
#include <QWidget>
#include <string>

#include "support/scripted_dialogs.h"
#include "ui/qt/event_guard.h"

namespace actualiza {

// The one application object of the test program, made on first use.
QApplication& TestApplication();

// Scripted boxes over real event processing: a pump runs the scripted hook, then processes the
// pending window events, and rethrows an end of the program recorded by a window's handler, as
// EndProgram would have left the run.
class PumpingDialogs final : public DialogServices {
 public:
  ScriptedDialogs script;

  Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                        const std::optional<std::string>& title) override {
    return script.ShowMessageBox(text, icon, buttons, title);
  }
  void PumpEvents() override {
    script.PumpEvents();
    QCoreApplication::processEvents();
    RethrowProgramEnd();
  }
  std::string BrowseForFolder(const std::string& title) override {
    return script.BrowseForFolder(title);
  }
  [[noreturn]] void EndProgram(ExitStatus status) override { script.EndProgram(status); }
};

// Presses and releases `key` at `target` as the keyboard would: shortcuts (access keys) first,
// then the widget and its parents.
void KeyClick(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Clicks a button as the mouse would (nothing happens when it is disabled).
void Click(QWidget* button);

// Processes events for `milliseconds`, for what the toolkit does after a delay (an access key
// animates its button's click).
void Settle(int milliseconds);

// Processes events until `window` is the active window; false when it never becomes so.
bool WaitActive(QWidget* window);

// A child widget by object name.
template <typename T = QWidget>
T* Find(QWidget& window, const char* name) {
  return window.findChild<T*>(QString::fromUtf8(name));
}

// Whether `control` is what shows at `point` of `window` (itself or one of its children).
bool ShowsAt(QWidget& window, QWidget* control, QPoint point);

// Where screenshots go: $ACTUALIZA_SNAPSHOT_DIR, or a directory of the test's own.
std::string SnapshotDirectory();

}  // namespace actualiza

#endif  // ACTUALIZA_TESTS_UI_QT_QT_TEST_SUPPORT_H_
