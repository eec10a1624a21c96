#ifndef ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_
#define ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_

#include <optional>
#include <string>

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
  // `proposed_folder`, when given, is the folder that the location window proposes instead of
  // the one in the settings: the folder for which the program was restarted as administrator.
  Win32StartupWindows(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                      UpdateRun run, std::optional<std::string> proposed_folder = std::nullopt);
  ~Win32StartupWindows() override;

  // Shows the backdrop maximized and lets it take that size.
  Status ShowBackdrop() override;
  Result<ExitStatus> ShowLocationWindow() override;

 private:
  UpdateState& state_;
  std::optional<std::string> proposed_folder_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_
