#include "ui/win32/win32_startup_windows.h"

#include <utility>

#include "ui/win32/frm_message_window.h"
#include "ui/win32/ubicacion_window.h"

namespace actualiza {

template class ToolkitStartupWindows<Win32PresentacionWindow, Win32FrmMessageWindow,
                                     Win32UbicacionWindow>;

Win32StartupWindows::Win32StartupWindows(UpdateState& state, DialogServices& dialogs,
                                         FileSystem& file_system, UpdateRun run)
    : ToolkitStartupWindows(state, dialogs, file_system, std::move(run)) {}

Win32StartupWindows::~Win32StartupWindows() = default;

Status Win32StartupWindows::ShowBackdrop() {
  backdrop().ShowMaximized();
  return OkStatus();
}

}  // namespace actualiza
