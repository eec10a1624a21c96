#ifndef ACTUALIZA_UI_TOOLKIT_STARTUP_WINDOWS_H_
#define ACTUALIZA_UI_TOOLKIT_STARTUP_WINDOWS_H_

#include <functional>
#include <string>
#include <utility>

#include "core/dialog_services.h"
#include "core/update_state.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "startup/startup_windows.h"
#include "ui/program_end.h"
#include "ui/ubicacion.h"

namespace actualiza {

// The windows that start-up drives, over one toolkit's window types: the backdrop lives as long
// as this object; the previous-version question and the location window are made when start-up
// shows them, and a program end recorded while they were shown is rethrown once they close.
//
// The toolkit's windows provide:
//   Backdrop(DialogServices&), with behaviour() (a Presentacion), PaintBackdrop(), and window(),
//     the top-level window that owns the location window;
//   Question(DialogServices&), with behaviour() (a FrmMessage);
//   Location(UpdateState&, DialogServices&, FileSystem&, UpdateRun, owner), with behaviour() (an
//     Ubicacion) and ShowModal().
// The front end derives from it and shows the backdrop its own way (ShowBackdrop()). Front-end
// headers declare the instantiation `extern` and define it where the window types are complete.
template <typename Backdrop, typename Question, typename Location>
class ToolkitStartupWindows : public StartupWindows {
 public:
  ToolkitStartupWindows(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                        UpdateRun run);

  Status SetTitleLabels(const std::string& text) override;
  Status SetCaption(const std::string& text) override;
  Status PaintBackdrop() override;
  int Doit(const std::string& system_name) override;
  Result<ExitStatus> ShowLocationWindow() override;

  Backdrop& backdrop() { return backdrop_; }

  // Called with each window just before it is shown modally, for tests and screenshots.
  std::function<void(Question&)> on_frm_message;
  std::function<void(Location&)> on_ubicacion;

 private:
  UpdateState& state_;
  DialogServices& dialogs_;
  FileSystem& file_system_;
  UpdateRun run_;
  Backdrop backdrop_;
};

template <typename Backdrop, typename Question, typename Location>
ToolkitStartupWindows<Backdrop, Question, Location>::ToolkitStartupWindows(UpdateState& state,
                                                                           DialogServices& dialogs,
                                                                           FileSystem& file_system,
                                                                           UpdateRun run)
    : state_(state),
      dialogs_(dialogs),
      file_system_(file_system),
      run_(std::move(run)),
      backdrop_(dialogs) {}

template <typename Backdrop, typename Question, typename Location>
Status ToolkitStartupWindows<Backdrop, Question, Location>::SetTitleLabels(
    const std::string& text) {
  backdrop_.behaviour().SetTitleLabels(text);
  return OkStatus();
}

template <typename Backdrop, typename Question, typename Location>
Status ToolkitStartupWindows<Backdrop, Question, Location>::SetCaption(const std::string& text) {
  backdrop_.behaviour().SetCaption(text);
  return OkStatus();
}

template <typename Backdrop, typename Question, typename Location>
Status ToolkitStartupWindows<Backdrop, Question, Location>::PaintBackdrop() {
  backdrop_.PaintBackdrop();
  return OkStatus();
}

template <typename Backdrop, typename Question, typename Location>
int ToolkitStartupWindows<Backdrop, Question, Location>::Doit(const std::string& system_name) {
  Question dialog(dialogs_);
  // The question shows the same picture as the location window.
  dialog.behaviour().ShowLogo(state_.PublisherLogo);
  if (on_frm_message) on_frm_message(dialog);
  int answer = dialog.behaviour().Doit(system_name);
  RethrowProgramEnd();
  return answer;
}

template <typename Backdrop, typename Question, typename Location>
Result<ExitStatus> ToolkitStartupWindows<Backdrop, Question, Location>::ShowLocationWindow() {
  Location window(state_, dialogs_, file_system_, run_, backdrop_.window());
  Status loaded = window.behaviour().Load();
  if (!loaded.ok()) return loaded.error();
  if (on_ubicacion) on_ubicacion(window);
  Status shown = window.ShowModal();
  RethrowProgramEnd();
  if (!shown.ok()) return shown.error();
  return window.behaviour().ClosingStatus();
}

}  // namespace actualiza

#endif  // ACTUALIZA_UI_TOOLKIT_STARTUP_WINDOWS_H_
