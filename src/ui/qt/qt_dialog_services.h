#ifndef ACTUALIZA_UI_QT_QT_DIALOG_SERVICES_H_
#define ACTUALIZA_UI_QT_QT_DIALOG_SERVICES_H_

#include <string>

#include "core/dialog_services.h"

namespace actualiza {

// The program's own title, shown by boxes that have none.
inline constexpr char kProgramTitle[] = "Actualización";

// Dialog services over Qt Widgets: modal message boxes with Spanish captions, the toolkit's folder
// chooser restricted to existing directories, and an immediate end of the process.
class QtDialogServices final : public DialogServices {
 public:
  Answer ShowMessageBox(const std::string& text, Icon icon, Buttons buttons,
                        const std::optional<std::string>& title) override;
  void PumpEvents() override;
  std::string BrowseForFolder(const std::string& title) override;
  // Flushes the standard streams and ends the process with `status` as its exit status. No
  // window's close handling runs; the system closes the open files.
  [[noreturn]] void EndProgram(ExitStatus status) override;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_QT_DIALOG_SERVICES_H_
