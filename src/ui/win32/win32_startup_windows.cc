#include "ui/win32/win32_startup_windows.h"

#include "ui/win32/frm_message_window.h"
#include "ui/win32/ubicacion_window.h"
#include "ui/win32/window_guard.h"

namespace actualiza {

Win32StartupWindows::Win32StartupWindows(UpdateState& state, DialogServices& dialogs,
                                         FileSystem& file_system, UpdateRun run)
    : state_(state),
      dialogs_(dialogs),
      file_system_(file_system),
      run_(std::move(run)),
      backdrop_(dialogs) {}

Win32StartupWindows::~Win32StartupWindows() = default;

Status Win32StartupWindows::SetTitleLabels(const std::string& text) {
  backdrop_.behaviour().SetTitleLabels(text);
  return OkStatus();
}

Status Win32StartupWindows::SetCaption(const std::string& text) {
  backdrop_.behaviour().SetCaption(text);
  return OkStatus();
}

Status Win32StartupWindows::ShowBackdrop() {
  backdrop_.ShowMaximized();
  return OkStatus();
}

Status Win32StartupWindows::PaintBackdrop() {
  backdrop_.PaintBackdrop();
  return OkStatus();
}

int Win32StartupWindows::Doit(const std::string& system_name) {
  Win32FrmMessageWindow dialog(dialogs_);
  if (on_frm_message) on_frm_message(dialog);
  int answer = dialog.behaviour().Doit(system_name);
  RethrowProgramEnd();
  return answer;
}

Result<ExitStatus> Win32StartupWindows::ShowLocationWindow() {
  Win32UbicacionWindow window(state_, dialogs_, file_system_, run_, backdrop_.window());
  Status loaded = window.behaviour().Load();
  if (!loaded.ok()) return loaded.error();
  if (on_ubicacion) on_ubicacion(window);
  Status shown = window.ShowModal();
  RethrowProgramEnd();
  if (!shown.ok()) return shown.error();
  return window.behaviour().ClosingStatus();
}

}  // namespace actualiza
