#ifndef ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_
#define ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_

#include "ui/toolkit_startup_windows.h"
#include "ui/win32/presentacion_window.h"

namespace actualiza {

class Win32FrmMessageWindow;
class Win32UbicacionWindow;

extern template class ToolkitStartupWindows<Win32PresentacionWindow, Win32FrmMessageWindow,
                                            Win32UbicacionWindow>;

// The windows that start-up drives, in Win32.
class Win32StartupWindows final
    : public ToolkitStartupWindows<Win32PresentacionWindow, Win32FrmMessageWindow,
                                   Win32UbicacionWindow> {
 public:
  Win32StartupWindows(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                      UpdateRun run);
  ~Win32StartupWindows() override;

  // Shows the backdrop maximized and lets it take that size.
  Status ShowBackdrop() override;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_
