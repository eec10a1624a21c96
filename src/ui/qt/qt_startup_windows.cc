#include "ui/qt/qt_startup_windows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <utility>

#include "ui/qt/frm_message_dialog.h"
#include "ui/qt/ubicacion_window.h"

namespace actualiza {

template class ToolkitStartupWindows<PresentacionWindow, FrmMessageDialog, UbicacionWindow>;

QtStartupWindows::QtStartupWindows(UpdateState& state, DialogServices& dialogs,
                                   FileSystem& file_system, UpdateRun run)
    : ToolkitStartupWindows(state, dialogs, file_system, std::move(run)) {}

QtStartupWindows::~QtStartupWindows() = default;

Status QtStartupWindows::ShowBackdrop() {
  // Without a window manager nothing maximizes a window; the screen's work area is the same size.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    backdrop().setGeometry(screen->availableGeometry());
  }
  backdrop().showMaximized();
  // Let the window take its maximized size before it is painted.
  QCoreApplication::processEvents();
  return OkStatus();
}

}  // namespace actualiza
