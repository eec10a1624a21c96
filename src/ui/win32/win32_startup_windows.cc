#include "ui/win32/win32_startup_windows.h"

#include <utility>

#include "ui/win32/frm_message_window.h"
#include "ui/win32/ubicacion_window.h"

namespace actualiza {

template class ToolkitStartupWindows<Win32PresentacionWindow, Win32FrmMessageWindow,
                                     Win32UbicacionWindow>;

Win32StartupWindows::Win32StartupWindows(UpdateState& state, DialogServices& dialogs,
                                         FileSystem& file_system, UpdateRun run,
                                         std::optional<std::string> proposed_folder)
    : ToolkitStartupWindows(state, dialogs, file_system, std::move(run)),
      state_(state),
      proposed_folder_(std::move(proposed_folder)) {}

Win32StartupWindows::~Win32StartupWindows() = default;

Result<ExitStatus> Win32StartupWindows::ShowLocationWindow() {
  if (proposed_folder_) state_.TargetDir = *proposed_folder_;
  return ToolkitStartupWindows::ShowLocationWindow();
}

Status Win32StartupWindows::ShowBackdrop() {
  backdrop().ShowMaximized();
  return OkStatus();
}

}  // namespace actualiza
