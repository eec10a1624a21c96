#ifndef ACTUALIZA_CORE_DIALOG_SERVICES_H_
#define ACTUALIZA_CORE_DIALOG_SERVICES_H_

#include <optional>
#include <string>

namespace actualiza {

enum class Icon { kNone, kError, kQuestion, kInformation };
enum class Buttons { kOk, kRetryCancel, kYesNo };
enum class Answer { kOk, kRetry, kCancel, kYes, kNo };

// The answer of a box closed without pressing a button (Esc, or its close button), and of a box
// that could not be shown: the one that leaves things as they are.
constexpr Answer EscapeAnswer(Buttons buttons) {
  switch (buttons) {
    case Buttons::kOk:
      return Answer::kOk;
    case Buttons::kRetryCancel:
      return Answer::kCancel;
    case Buttons::kYesNo:
      return Answer::kNo;
  }
  return Answer::kOk;
}

// How the process ends, for scripts that run the installer.
enum class ExitStatus : int {
  kSuccess = 0,        // the update finished without failed files
  kFailedFiles = 1,    // the update finished, but some files could not be installed
  kUserLeft = 2,       // the user left before or during the update
  kBadPackage = 3,     // the package is incomplete, damaged or empty
  kFailure = 4,        // start-up or a fatal condition of the update stopped the program
  kEndedBySystem = 5,  // the system asked the program to end (a signal, the end of the session)
};

// The windowing platform's services on which the program relies. All calls are synchronous and
// made on the program's only thread. The core owns this interface; front ends implement it.
class DialogServices {
 public:
  virtual ~DialogServices() = default;

  // Shows a modal box and returns the user's answer. CR and CR LF in `text` break lines. Without
  // a title the box shows the program's own title. With Yes and No, No is the default button.
  virtual Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                                const std::optional<std::string>& title) = 0;

  // Handles every window event then pending and returns. Any window's handlers may run inside.
  virtual void PumpEvents() = 0;

  // Lets the user choose an existing directory. Returns its path as chosen, or an empty text when
  // the user cancels or the item has no file-system path.
  virtual std::string BrowseForFolder(const std::string& title) = 0;

  // Ends the process at once: no further code of the program runs and open files are closed.
  // Implementations must not return; a test implementation may throw ProgramEnded instead.
  [[noreturn]] virtual void EndProgram(ExitStatus status) = 0;
};

// Thrown by test implementations of EndProgram so that tests can observe the end of the program.
// Production code never catches it.
struct ProgramEnded {
  ExitStatus status;
};

}  // namespace actualiza

#endif  // ACTUALIZA_CORE_DIALOG_SERVICES_H_
