#include "ui/ubicacion.h"

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "core/prompts.h"
#include "core/run_leftovers.h"
#include "platform/text.h"
#include "ui/control_names.h"

namespace actualiza {

namespace {

constexpr char kBrowseTitle[] = "Ubicación del sistema";
constexpr char kFinalizar[] = "Finalizar";

// Byte offsets of the characters of a UTF-8 text (continuation bytes are not characters).
std::vector<size_t> CharacterStarts(const std::string& text) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  return starts;
}

// `program_file` with its last three characters replaced by "dll". Shorter names have no such
// form.
Result<std::string> DllAlternative(const std::string& program_file) {
  std::vector<size_t> starts = CharacterStarts(program_file);
  if (starts.size() < 3) return MakeError(OwnError::kInvalidArgument);
  return program_file.substr(0, starts[starts.size() - 3]) + "dll";
}

// The path in `directory` of `program_file`, a file name as the system's settings give it, which
// may lead through folders separated by "\" as a package's names do; each "\" becomes this
// system's separator. Nothing when a part of it is "..": the setting names a file of this
// directory, and must not make another directory pass for the system's.
std::optional<std::string> ProgramPathIn(const std::string& directory,
                                         const std::string& program_file) {
  size_t begin = 0;
  while (begin <= program_file.size()) {
    size_t end = program_file.find_first_of("\\/", begin);
    if (end == std::string::npos) end = program_file.size();
    if (program_file.compare(begin, end - begin, "..") == 0) return std::nullopt;
    begin = end + 1;
  }
  return JoinTargetPath(directory, program_file);
}

}  // namespace

std::set<std::string, std::less<>> FrameRateControls() {
  return {std::string(control::kTxtFiles), std::string(control::kProgreso),
          std::string(control::kDescripcion)};
}

std::string WelcomeText(const std::string& system_name) {
  const std::string lines[] = {
      std::string(27, ' ') + "Bienvenido al programa de actualización de " + system_name,
      std::string(52, ' '),
      "",
      std::string(28, ' ') + "Se recomienda que salga de todos sus progamas antes de continuar",
      std::string(28, ' ') + "con esta actualización. ",
      "",
      "Se actualizará en el siguiente directorio, ",
      "Si está de acuerdo, haga clic en Continuar. ",
      "Si el programa se encuentra en otra ubicación, haga clic en Cambiar Directorio",
  };
  std::string text = lines[0];
  for (size_t i = 1; i < std::size(lines); ++i) text += kCr + lines[i];
  return text;
}

Ubicacion::Ubicacion(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                     ControlSurface& surface, UpdateRun run, StampFormatter format_stamp,
                     FolderAccess& folder_access)
    : state_(state),
      dialogs_(dialogs),
      file_system_(file_system),
      folder_access_(folder_access),
      surface_(surface),
      run_(std::move(run)),
      format_stamp_(std::move(format_stamp)) {}

Status Ubicacion::Load() {
  surface_.SetTitle("Actualización de " + state_.SystemName);
  surface_.SetText(control::kDesc, WelcomeText(state_.SystemName));
  surface_.SetText(control::kLabel5,
                   "Fecha de actualización: " + format_stamp_(state_.PackageStamp));
  // The publisher's own web address and logo, when the package gives them, in place of the
  // built-in ones.
  if (!state_.PublisherAddress.empty()) {
    surface_.SetText(control::kLabel1, state_.PublisherAddress);
  }
  if (!state_.PublisherLogo.empty()) surface_.SetPicture(control::kImage1, state_.PublisherLogo);
  SetDestino(state_.TargetDir);
  update_started_ = false;
  return OkStatus();
}

void Ubicacion::Cambiar() {
  std::string chosen = dialogs_.BrowseForFolder(kBrowseTitle);
  if (!TrimSpaces(chosen).empty()) SetDestino(chosen);
}

void Ubicacion::SetDestino(const std::string& path) {
  surface_.SetText(control::kDestino, path);
  destino_path_ = path;
  destino_shown_ = surface_.Text(control::kDestino);
}

std::string Ubicacion::Destino() {
  std::string shown = surface_.Text(control::kDestino);
  return shown == destino_shown_ ? destino_path_ : shown;
}

bool Ubicacion::PressStep(const std::function<Status()>& step) {
  for (;;) {
    Status status = step();
    if (status.ok()) return true;
    Answer answer = dialogs_.ShowMessageBox(status.error().description, Icon::kError,
                                            Buttons::kRetryCancel, std::nullopt);
    if (answer != Answer::kRetry) return false;
  }
}

void Ubicacion::Aceptar() {
  // The run pumps events, so this press can arrive again while it works; one run at a time, and
  // none once the run has returned.
  if (running_ || finished_) return;

  // 1. The directory must exist (a file passes here and is refused below).
  bool exists = false;
  if (!PressStep([&]() -> Status {
        Result<PathKind> kind = file_system_.Probe(Destino());
        if (!kind.ok()) return kind.error();
        exists = *kind != PathKind::kNone;
        return OkStatus();
      })) {
    return;
  }
  if (!exists) {
    dialogs_.ShowMessageBox("No existe el directorio:" + std::string(kCr) + Destino(), Icon::kError,
                            Buttons::kOk, std::nullopt);
    surface_.SetFocus(control::kDestino);
    return;
  }

  // 2. The system's program file must be there. Without a program file name, any ordinary file
  // of the directory will do.
  bool found = false;
  if (!PressStep([&]() -> Status {
        if (state_.ProgramFile.empty()) {
          Result<bool> any = file_system_.HasOrdinaryFile(JoinPath(Destino(), state_.ProgramFile));
          if (!any.ok()) return any.error();
          found = *any;
          return OkStatus();
        }
        const std::optional<std::string> path = ProgramPathIn(Destino(), state_.ProgramFile);
        if (!path) return OkStatus();
        Result<PathKind> kind = file_system_.Probe(*path);
        if (!kind.ok()) return kind.error();
        found = *kind == PathKind::kFile;
        return OkStatus();
      })) {
    return;
  }

  // 3. Or its library, named like the program file but ending in "dll": an installation that
  // keeps its program elsewhere is still the system's directory, and is updated.
  if (!found) {
    bool library = false;
    if (!PressStep([&]() -> Status {
          Result<std::string> name = DllAlternative(state_.ProgramFile);
          if (!name.ok()) return name.error();
          const std::optional<std::string> path = ProgramPathIn(Destino(), *name);
          if (!path) return OkStatus();
          Result<PathKind> kind = file_system_.Probe(*path);
          if (!kind.ok()) return kind.error();
          library = *kind == PathKind::kFile;
          return OkStatus();
        })) {
      return;
    }
    if (!library) {
      dialogs_.ShowMessageBox(
          "El programa de " + state_.SystemName + " no está instalado en este directorio",
          Icon::kInformation, Buttons::kOk, "Actualización de " + state_.SystemName);
      surface_.SetFocus(control::kDestino);
      return;
    }
  }

  // A folder this process may not write in is told now, before any change, and not file by file.
  if (!MayChangeFolder()) return;

  // 4. Accepted: run the update in the directory as typed. The progress page comes to the front
  // once the run has taken the directory (RunBegins).
  state_.TargetDir = Destino();
  update_started_ = true;
  progress_page_shown_ = false;
  running_ = true;
  // Also cleared when the program's end unwinds the run in tests.
  struct RunningGuard {
    bool& flag;
    ~RunningGuard() { flag = false; }
  } guard{running_};
  bool ran = PressStep([&]() -> Status {
    Result<RunResult> result = run_(*this);
    // An error left a run that had begun.
    if (!result.ok()) {
      ShowProgressPage();
      return result.error();
    }
    run_result_ = *result;
    return OkStatus();
  });
  running_ = false;
  // Another run is under way further up; it finishes the window when it returns.
  if (!ran || run_result_ == RunResult::kAlreadyRunning) return;
  // Another process updates the directory: this run did not begin, its box showed over the
  // welcome page, which stays as it was, focus included, for another try.
  if (run_result_ == RunResult::kDirectoryInUse) {
    run_result_.reset();
    update_started_ = false;
    return;
  }
  ShowProgressPage();
  // An abandoned run wrote no result sentence; the finish page must not keep its load text,
  // which tells of a success.
  if (run_result_ == RunResult::kAbandoned) {
    surface_.SetText(control::kLabel2, "La actualización de " + state_.SystemName +
                                           " finalizó con errores por favor verifique");
  }
  surface_.BringToFront(control::kFrame3);
  // The list, the run's record, takes the focus before Continuar is disabled, so that it never
  // passes to "Finalizar": Enter after the run must not end the program.
  surface_.SetFocus(control::kTxtFiles);
  surface_.SetEnabled(control::kAceptar, false);
  surface_.SetText(control::kSalida, kFinalizar);
  finished_ = true;
}

bool Ubicacion::MayChangeFolder() {
  FolderWrite access = FolderWrite::kAllowed;
  if (!PressStep([&]() -> Status {
        Result<FolderWrite> found = folder_access_.WriteAccessTo(Destino());
        if (!found.ok()) return found.error();
        access = *found;
        return OkStatus();
      })) {
    return false;
  }
  if (access == FolderWrite::kAllowed) return true;
  const std::string title = "Actualización de " + state_.SystemName;
  // No one's rights can write there: the person is told so, and offered no administrator.
  if (access == FolderWrite::kReadOnlyMedium) {
    dialogs_.ShowMessageBox("No se puede actualizar en la carpeta:" + std::string(kCr) + Destino() +
                                kCr + "La unidad en la que está es de solo lectura: nadie puede " +
                                "modificar archivos en ella." + kCr +
                                "Elija otra carpeta, o quite la protección contra escritura de " +
                                "la unidad.",
                            Icon::kError, Buttons::kOk, title);
    surface_.SetFocus(control::kDestino);
    return false;
  }
  if (folder_access_.CanRestartAsAdministrator()) {
    const Answer answer = dialogs_.ShowMessageBox(
        "Este programa no tiene permiso para modificar archivos en la carpeta:" + std::string(kCr) +
            Destino() + kCr + "Solo un administrador puede hacerlo." + kCr + kCr +
            "¿Desea continuar como administrador?",
        Icon::kQuestion, Buttons::kYesNo, title);
    // No: the run goes on as this user, and each file it cannot replace is told as it fails.
    if (answer != Answer::kYes) return true;
    // The restarted program proposes this folder and does not ask again what was answered here.
    const Status restarted =
        folder_access_.RestartAsAdministrator({Destino(), state_.PreviousVersionAccepted});
    // The program, restarted as administrator for this folder, goes on from here.
    if (restarted.ok()) dialogs_.EndProgram(ExitStatus::kUserLeft);
    // Refused at the system's own question: nothing more to say.
    if (restarted.error().kind != ErrorKind::kAccess) {
      dialogs_.ShowMessageBox(restarted.error().description, Icon::kError, Buttons::kOk,
                              std::nullopt);
    }
    surface_.SetFocus(control::kDestino);
    return false;
  }
  dialogs_.ShowMessageBox("No se puede actualizar en la carpeta:" + std::string(kCr) + Destino() +
                              kCr + "Falta el permiso de escritura en ella para este usuario." +
                              kCr + "Elija otra carpeta, o pida ese permiso a quien administra " +
                              "el equipo.",
                          Icon::kError, Buttons::kOk, title);
  surface_.SetFocus(control::kDestino);
  return false;
}

void Ubicacion::Salida() {
  if (finished_) dialogs_.EndProgram(ClosingStatus());
  update_started_ = false;
  if (QueryUnload()) surface_.Close();
}

void Ubicacion::Click(std::string_view button) {
  if (button == control::kAceptar) {
    Aceptar();
  } else if (button == control::kSalida) {
    Salida();
  } else if (button == control::kCambiar) {
    Cambiar();
  }
}

bool Ubicacion::QueryUnload() {
  if (finished_) return true;
  if (update_started_ && !running_) return true;
  // During the run, the work that waits is put in place and listed before the question, so that
  // the list, the directory and the question's text agree while the person reads it.
  if (running_) RunLeftovers::Current().Settle();
  if (ConfirmExit(dialogs_, state_.SystemName, RunLeftovers::Current().AnyReplaced()) !=
      Answer::kYes) {
    return false;
  }
  LeaveAfterNotice();
  return false;  // Not reached: the program has ended.
}

void Ubicacion::LeaveAfterNotice() {
  surface_.Hide();
  ShowInterruptedNotice(dialogs_, state_.SystemName, RunLeftovers::Current().AnyReplaced());
  // Leaving between records of a run leaves the directory as the records placed so far made it:
  // copies staged but not yet in place go.
  RunLeftovers::Current().RemoveAll();
  dialogs_.EndProgram(ExitStatus::kUserLeft);
}

ExitStatus Ubicacion::ClosingStatus() const {
  if (!run_result_) return ExitStatus::kFailure;
  switch (*run_result_) {
    case RunResult::kFinished:
      return ExitStatus::kSuccess;
    case RunResult::kFinishedWithErrors:
    case RunResult::kAbandoned:
      return ExitStatus::kFailedFiles;
    case RunResult::kAlreadyRunning:
    case RunResult::kDirectoryInUse:
      return ExitStatus::kFailure;
  }
  return ExitStatus::kFailure;
}

void Ubicacion::ShowProgressPage() {
  if (progress_page_shown_) return;
  progress_page_shown_ = true;
  surface_.BringToFront(control::kFrame1);
  surface_.SetVisible(control::kCheck1, false);
}

// A run that writes to the view has begun, whether it said so or not.
void Ubicacion::RunBegins() { ShowProgressPage(); }
void Ubicacion::SetDescripcion(const std::string& text) {
  ShowProgressPage();
  surface_.SetText(control::kDescripcion, text);
}
void Ubicacion::SetProgresoMax(int maximum) {
  ShowProgressPage();
  surface_.SetMaximum(control::kProgreso, maximum);
}
void Ubicacion::SetProgresoValue(int value) {
  ShowProgressPage();
  surface_.SetValue(control::kProgreso, value);
}
std::string Ubicacion::FilesText() { return surface_.Text(control::kTxtFiles); }
void Ubicacion::SetFilesText(const std::string& text) {
  ShowProgressPage();
  surface_.SetText(control::kTxtFiles, text);
}
void Ubicacion::SetFilesCaret(size_t position) {
  ShowProgressPage();
  surface_.SetCaret(control::kTxtFiles, position);
}
void Ubicacion::AppendFilesText(const std::string& text) {
  ShowProgressPage();
  surface_.AppendText(control::kTxtFiles, text);
}
void Ubicacion::MoveFilesCaretToEnd() {
  ShowProgressPage();
  surface_.MoveCaretToEnd(control::kTxtFiles);
}
void Ubicacion::SetLabel2(const std::string& text) {
  ShowProgressPage();
  surface_.SetText(control::kLabel2, text);
}
CheckState Ubicacion::Check1State() { return surface_.Check(control::kCheck1); }
void Ubicacion::Hide() { surface_.Hide(); }

}  // namespace actualiza
