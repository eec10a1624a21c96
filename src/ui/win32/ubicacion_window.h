#ifndef ACTUALIZA_UI_WIN32_UBICACION_WINDOW_H_
#define ACTUALIZA_UI_WIN32_UBICACION_WINDOW_H_

#include <windows.h>

#include "ui/ubicacion.h"
#include "ui/win32/win32_controls.h"

namespace actualiza {

// The location and progress window: a fixed-size window that cannot be moved, shown modally over
// its owner, with three stacked pages built from UbicacionLayout(). Its events go to the Ubicacion
// behaviour, which is also the progress view of the update run.
class Win32UbicacionWindow final : public Win32Controls {
 public:
  Win32UbicacionWindow(UpdateState& state, DialogServices& dialogs, FileSystem& file_system,
                       UpdateRun run, HWND owner);
  ~Win32UbicacionWindow() override;

  Ubicacion& behaviour() { return behaviour_; }
  HWND window() const { return window_; }

  void SetTitle(const std::string& text) override;
  // Shows the window modally with the focus on Aceptar; returns once it has closed.
  Status ShowModal() override;
  void Hide() override;
  void Close() override;

  // Answers a message of the window; its class's procedure calls it.
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void Clicked(const std::string& name);

  Ubicacion behaviour_;
  HWND window_ = nullptr;
  bool closed_ = false;
};

// The package stamp in the user's locale: the short date, a space and the time without seconds,
// or the date alone at exactly midnight.
std::string FormatStampForLocale(DateTime stamp);

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_UBICACION_WINDOW_H_
