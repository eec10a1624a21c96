#ifndef ACTUALIZA_UI_UBICACION_H_
#define ACTUALIZA_UI_UBICACION_H_

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/date_time.h"
#include "core/dialog_services.h"
#include "core/progress_view.h"
#include "core/update_state.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/folder_access.h"
#include "ui/control_surface.h"
#include "update/procesa.h"

namespace actualiza {

// The update run as the location window starts it: given the window's progress view, it runs
// to its end and says how it ended. An error leaves the run and is offered for a retry.
using UpdateRun = std::function<Result<RunResult>(ProgressView& view)>;

// The package stamp in the user's locale's general date-time form: the short date, a space and
// the time, or the date alone at exactly midnight. Front ends supply it.
using StampFormatter = std::function<std::string(DateTime stamp)>;

// The run writes the list, the bar and its current step for every file; the windows take each
// write at once but show these controls at most once a frame, and the run's last state when it
// returns.
inline constexpr std::chrono::milliseconds kFrameInterval{40};
std::set<std::string, std::less<>> FrameRateControls();

// The nine lines of the welcome page, joined by single CR characters.
std::string WelcomeText(const std::string& system_name);

// The behaviour of the location and progress window: its load handling, its buttons, its unload
// handling and the progress view that the update run writes to. Front ends forward their events
// here and draw the controls of UbicacionLayout().
class Ubicacion final : public ProgressView {
 public:
  Ubicacion(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
            ControlSurface& surface, UpdateRun run, StampFormatter format_stamp,
            FolderAccess& folder_access = SystemFolderAccess());

  // Sets the title, the welcome text, the stamp line and the proposed directory.
  Status Load();

  // Lets the user choose another directory for Destino.
  void Cambiar();

  // Checks the directory in Destino and, when it holds the system, runs the update in it. Does
  // nothing while a run is under way.
  void Aceptar();

  // "&Salir" asks whether to leave; "Finalizar" ends the program.
  void Salida();

  // A click of the push button called `button` (Aceptar, Salida or Cambiar), as front ends
  // report it; other names do nothing.
  void Click(std::string_view button);

  // The unload handling, for every way of closing the window. Returns false when the window is to
  // stay open. Before the run, and while the run is under way, it asks whether to leave and ends
  // the program on Yes; a close is answered only at an event pump of the run, so it never falls
  // inside the replacement of a file. Once the run has returned it closes without a question.
  bool QueryUnload();

  // How the program ends when the window has closed without ending it.
  ExitStatus ClosingStatus() const;

  bool UpdateStarted() const { return update_started_; }
  bool Running() const { return running_; }
  bool Finished() const { return finished_; }

  // ProgressView. The progress page comes to the front, and Check1 goes, when the run begins or
  // first writes to the view.
  void RunBegins() override;
  void SetDescripcion(const std::string& text) override;
  void SetProgresoMax(int maximum) override;
  void SetProgresoValue(int value) override;
  std::string FilesText() override;
  void SetFilesText(const std::string& text) override;
  void SetFilesCaret(size_t position) override;
  void AppendFilesText(const std::string& text) override;
  void MoveFilesCaretToEnd() override;
  void SetLabel2(const std::string& text) override;
  CheckState Check1State() override;
  void Hide() override;

 private:
  // Runs one step of the Aceptar press; a failure shows its description with Retry and Cancel.
  // Returns false when the user cancels.
  bool PressStep(const std::function<Status()>& step);
  // Before any change: whether this process may change files in Destino. When it may not, the
  // person is offered to go on as administrator where the system can restart the program so,
  // and told which folder lacks which permission elsewhere; a folder on a read-only medium is
  // told as such, with no administrator offered, since none could write there either. Returns
  // false when the press ends here, the window staying open for another folder (or the program
  // ending, restarted).
  bool MayChangeFolder();
  // Puts a directory into Destino. A path that the toolkit cannot show as it is (bytes that are
  // not UTF-8) is shown as the toolkit can, and the path itself is kept for Destino().
  void SetDestino(const std::string& path);
  // The directory in Destino: the path put there, byte for byte, while the control still shows
  // it as it was put; what the user typed otherwise.
  std::string Destino();
  // Hides the window, tells the user that nothing was changed and ends the program.
  void LeaveAfterNotice();
  // Brings the progress page to the front and hides Check1, once per press.
  void ShowProgressPage();

  UpdateState& state_;
  DialogServices& dialogs_;
  FileSystem& file_system_;
  FolderAccess& folder_access_;
  ControlSurface& surface_;
  UpdateRun run_;
  StampFormatter format_stamp_;

  // The path last put into Destino, and the text the control showed for it.
  std::string destino_path_;
  std::string destino_shown_;
  bool update_started_ = false;
  bool running_ = false;
  bool progress_page_shown_ = false;
  // The run has returned: Aceptar is disabled and Salida reads "Finalizar".
  bool finished_ = false;
  std::optional<RunResult> run_result_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_UBICACION_H_
