#include "ui/qt/qt_startup_windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "ui/qt/event_guard.h"
#include "ui/qt/frm_message_dialog.h"
#include "ui/qt/ubicacion_window.h"

namespace actualiza {

QtStartupWindows::QtStartupWindows(UpdateState& state, DialogServices& dialogs,
                                   FileSystem& file_system, UpdateRun run)
    : state_(state),
      dialogs_(dialogs),
      file_system_(file_system),
      run_(std::move(run)),
      backdrop_(dialogs) {}

QtStartupWindows::~QtStartupWindows() = default;

Status QtStartupWindows::SetTitleLabels(const std::string& text) {
  backdrop_.behaviour().SetTitleLabels(text);
  return OkStatus();
}

Status QtStartupWindows::SetCaption(const std::string& text) {
  backdrop_.behaviour().SetCaption(text);
  return OkStatus();
}

Status QtStartupWindows::ShowBackdrop() {
  // Without a window manager nothing maximizes a window; the screen's work area is the same size.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    backdrop_.setGeometry(screen->availableGeometry());
  }
  backdrop_.showMaximized();
  // Let the window take its maximized size before it is painted.
  QCoreApplication::processEvents();
  return OkStatus();
}

Status QtStartupWindows::PaintBackdrop() {
  backdrop_.PaintBackdrop();
  return OkStatus();
}

int QtStartupWindows::Doit(const std::string& system_name) {
  FrmMessageDialog dialog(dialogs_, nullptr);
  if (on_frm_message) on_frm_message(dialog);
  int answer = dialog.behaviour().Doit(system_name);
  RethrowProgramEnd();
  return answer;
}

Result<ExitStatus> QtStartupWindows::ShowLocationWindow() {
  UbicacionWindow window(state_, dialogs_, file_system_, run_, &backdrop_);
  Status loaded = window.behaviour().Load();
  if (!loaded.ok()) return loaded.error();
  if (on_ubicacion) on_ubicacion(window);
  Status shown = window.ShowModal();
  RethrowProgramEnd();
  if (!shown.ok()) return shown.error();
  return window.behaviour().ClosingStatus();
}

}  // namespace actualiza
