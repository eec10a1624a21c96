#ifndef ACTUALIZA_UI_QT_QT_STARTUP_WINDOWS_H_
#define ACTUALIZA_UI_QT_QT_STARTUP_WINDOWS_H_

#include <functional>
#include <memory>

#include "core/update_state.h"
#include "platform/file_system.h"
#include "startup/startup_windows.h"
#include "ui/qt/presentacion_window.h"
#include "ui/ubicacion.h"

namespace actualiza {

class FrmMessageDialog;
class UbicacionWindow;

// The windows that start-up drives, in Qt: the backdrop lives as long as this object; the
// previous-version question and the location window are made when start-up shows them.
class QtStartupWindows final : public StartupWindows {
 public:
  QtStartupWindows(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                   UpdateRun run);
  ~QtStartupWindows() override;

  Status SetTitleLabels(const std::string& text) override;
  Status SetCaption(const std::string& text) override;
  Status ShowBackdrop() override;
  Status PaintBackdrop() override;
  int Doit(const std::string& system_name) override;
  Result<ExitStatus> ShowLocationWindow() override;

  PresentacionWindow& backdrop() { return backdrop_; }

  // Called with each window just before it is shown modally, for tests and screenshots.
  std::function<void(FrmMessageDialog&)> on_frm_message;
  std::function<void(UbicacionWindow&)> on_ubicacion;

 private:
  UpdateState& state_;
  DialogServices& dialogs_;
  FileSystem& file_system_;
  UpdateRun run_;
  PresentacionWindow backdrop_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_QT_STARTUP_WINDOWS_H_
