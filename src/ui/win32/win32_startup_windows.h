#ifndef ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_
#define ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_

#include <functional>

#include "core/update_state.h"
#include "platform/file_system.h"
#include "startup/startup_windows.h"
#include "ui/ubicacion.h"
#include "ui/win32/presentacion_window.h"

namespace actualiza {

class Win32FrmMessageWindow;
class Win32UbicacionWindow;

// The windows that start-up drives, in Win32: the backdrop lives as long as this object; the
// previous-version question and the location window are made when start-up shows them.
class Win32StartupWindows final : public StartupWindows {
 public:
  Win32StartupWindows(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                      UpdateRun run);
  ~Win32StartupWindows() override;

  Status SetTitleLabels(const std::string& text) override;
  Status SetCaption(const std::string& text) override;
  Status ShowBackdrop() override;
  Status PaintBackdrop() override;
  int Doit(const std::string& system_name) override;
  Result<ExitStatus> ShowLocationWindow() override;

  Win32PresentacionWindow& backdrop() { return backdrop_; }

  // Called with each window just before it is shown modally, for tests.
  std::function<void(Win32FrmMessageWindow&)> on_frm_message;
  std::function<void(Win32UbicacionWindow&)> on_ubicacion;

 private:
  UpdateState& state_;
  DialogServices& dialogs_;
  FileSystem& file_system_;
  UpdateRun run_;
  Win32PresentacionWindow backdrop_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WIN32_STARTUP_WINDOWS_H_
