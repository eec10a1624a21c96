/*
 * Gives the window tests one application object, synthetic keys and clicks, waits that turn the
 * event loop, and a directory for pictures. Keys and clicks go straight to a widget without a
 * window system and are handled before the call returns. Activation and delayed effects need
 * events to be processed, which is what the waiting functions do; Qt matches shortcuts against the
 * active window, so activation comes before keys.
 */
#include "ui_qt/qt_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <cstdlib>

#include "ui/qt/qt_dialog_services.h"

// Offers a key to the shortcut map of the application, as a key from the window system is; true
// when a shortcut took it. Exported by QtGui for the toolkit's own test library.
Q_DECL_IMPORT bool qt_sendShortcutOverrideEvent(QObject* object, ulong timestamp, int key,
                                                Qt::KeyboardModifiers modifiers,
                                                const QString& text, bool autorepeat, ushort count);

namespace actualiza {

QApplication& TestApplication() {
  // QApplication keeps a reference to argc and uses argv for its whole life, so these are static.
  static int argc = 1;
  static char name[] = "test_ui_qt";
  static char* argv[] = {name, nullptr};
  // The platform is chosen when the application is constructed, so this must come first. A value
  // already in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Created once and not deleted, so no Qt destructor runs during static destruction at exit.
  static QApplication* application = [] {
    auto* made = new QApplication(argc, argv);
    InstallSpanishTranslations(*made);
    return made;
  }();
  return *application;
}

void KeyClick(QWidget* target, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QString text;
  // Letter keys are consecutive: Qt::Key_C is 2 past Qt::Key_A and gives "c". With Alt held the
  // text stays empty.
  if (key >= Qt::Key_A && key <= Qt::Key_Z && !(modifiers & Qt::AltModifier)) {
    text = QChar('a' + (key - Qt::Key_A));
  } else if (key == Qt::Key_Return) {
    text = QStringLiteral("\r");
  } else if (key == Qt::Key_Escape) {
    text = QChar(27);
  } else if (key == Qt::Key_Tab) {
    text = QStringLiteral("\t");
  }
  // A key taken by a shortcut ends here, so the widget sees neither its press nor its release.
  if (qt_sendShortcutOverrideEvent(target, 0, key, modifiers, text, false, 1)) return;
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(target, &release);
}

void Click(QWidget* button) {
  // The cast gives null for a null pointer or a widget that is not a button, so a wrong name
  // passed to Find makes the click do nothing.
  if (auto* b = qobject_cast<QAbstractButton*>(button)) b->click();
}

void Settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    // This call returns once nothing is pending, so the loop repeats it until the time is up; the
    // 20 ms limit keeps a busy queue from overrunning by much.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
}

bool WaitActive(QWidget* window) {
  window->activateWindow();
  QElapsedTimer timer;
  timer.start();
  // Gives up after 5 seconds, so a window that is never activated yields false instead of a hang.
  while (QApplication::activeWindow() != window && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return QApplication::activeWindow() == window;
}

bool ShowsAt(QWidget& window, QWidget* control, QPoint point) {
  // childAt returns the innermost visible child at the point, so a control covered by a sibling
  // does not count, while one showing through its own child does.
  QWidget* shown = window.childAt(point);
  return shown != nullptr && (shown == control || control->isAncestorOf(shown));
}

std::string SnapshotDirectory() {
  QString directory = qEnvironmentVariable("ACTUALIZA_SNAPSHOT_DIR");
  if (directory.isEmpty()) directory = QDir::tempPath() + "/actualiza-snapshots";
  // Creates missing parent directories too, and succeeds when the directory already exists.
  QDir().mkpath(directory);
  return directory.toStdString();
}

}  // namespace actualiza
