#ifndef ACTUALIZA_UI_QT_QT_STARTUP_WINDOWS_H_
#define ACTUALIZA_UI_QT_QT_STARTUP_WINDOWS_H_

#include "ui/qt/presentacion_window.h"
#include "ui/toolkit_startup_windows.h"

namespace actualiza {

class FrmMessageDialog;
class UbicacionWindow;

extern template class ToolkitStartupWindows<PresentacionWindow, FrmMessageDialog, UbicacionWindow>;

// The windows that start-up drives, in Qt.
class QtStartupWindows final
    : public ToolkitStartupWindows<PresentacionWindow, FrmMessageDialog, UbicacionWindow> {
 public:
  QtStartupWindows(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                   UpdateRun run);
  ~QtStartupWindows() override;

  // Shows the backdrop maximized and lets it take that size before it is painted.
  Status ShowBackdrop() override;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_QT_STARTUP_WINDOWS_H_
