#ifndef ACTUALIZA_UI_QT_UBICACION_WINDOW_H_
#define ACTUALIZA_UI_QT_UBICACION_WINDOW_H_

#include <QDialog>

#include "ui/qt/widget_controls.h"
#include "ui/ubicacion.h"

namespace actualiza {

// The location and progress window: a fixed-size modal dialog with three stacked pages, built
// from UbicacionLayout(). Its events go to the Ubicacion behaviour, which is also the progress
// view of the update run.
class UbicacionWindow final : public QDialog, public WidgetControls {
 public:
  UbicacionWindow(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                  UpdateRun run, QWidget* owner);

  Ubicacion& behaviour() { return behaviour_; }

  void SetTitle(const std::string& text) override;
  // Shows the window modally with the focus on Aceptar; returns once it has closed.
  Status ShowModal() override;
  void Hide() override;
  void Close() override;

  // The Esc key presses Salida.
  void reject() override;

 protected:
  // The close button and the platform's close command run the unload handling.
  void closeEvent(QCloseEvent* event) override;

 private:
  void Clicked(const std::string& name);

  Ubicacion behaviour_;
};

// The package stamp in the user's locale: the short date, a space and the time, or the date alone
// at exactly midnight.
std::string FormatStampForLocale(DateTime stamp);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_UBICACION_WINDOW_H_
