#ifndef ACTUALIZA_UI_QT_QT_DIALOG_SERVICES_H_
#define ACTUALIZA_UI_QT_QT_DIALOG_SERVICES_H_

#include <QFileDialog>
#include <string>

#include "core/dialog_services.h"
#include "ui/control_names.h"

class QCoreApplication;

namespace actualiza {

// Installs the toolkit's own Spanish texts in `application`, so that every standard dialog and
// button speaks Spanish whatever the user's locale. False when they are not installed.
bool InstallSpanishTranslations(QCoreApplication& application);

// The folder chooser: the toolkit's own dialog (whatever the desktop), in Spanish, opened on an
// existing folder with nothing typed; it offers existing directories only and creates none.
class FolderChooser final : public QFileDialog {
 public:
  FolderChooser(QWidget* owner, const QString& title);

  // The folder the chooser opens on: the desktop folder when it exists, else the home folder.
  static QString StartFolder();

  // The chosen directory as the file system names it; empty unless the chooser was accepted.
  std::string chosen() const;
};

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
