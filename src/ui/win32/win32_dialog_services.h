#ifndef ACTUALIZA_UI_WIN32_WIN32_DIALOG_SERVICES_H_
#define ACTUALIZA_UI_WIN32_WIN32_DIALOG_SERVICES_H_

#include <string>

#include "core/dialog_services.h"
#include "ui/control_names.h"

namespace actualiza {

// Dialog services over the Win32 API: the system's modal message boxes with Spanish captions on
// their buttons, the shell's folder browser restricted to file-system directories, and an
// immediate end of the process.
class Win32DialogServices final : public DialogServices {
 public:
  // The box belongs to the active window of the program, which it disables meanwhile; without one
  // it disables every window of the program.
  Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                        const std::optional<std::string>& title) override;
  void PumpEvents() override;
  // Needs COM initialized apartment-threaded on the calling thread.
  std::string BrowseForFolder(const std::string& title) override;
  // Flushes the standard streams and ends the process with `status` as its exit status. No
  // window's close handling runs; the system closes the open files.
  [[noreturn]] void EndProgram(ExitStatus status) override;
};

// The caption that a button of the system's message boxes shows instead of the system's own
// (whose language is the system's), by the button's identifier (IDOK, IDYES...); null for others.
const wchar_t* SpanishCaption(int button_id);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_WIN32_DIALOG_SERVICES_H_
