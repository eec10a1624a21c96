#ifndef ACTUALIZA_UI_WIN32_PRESENTACION_WINDOW_H_
#define ACTUALIZA_UI_WIN32_PRESENTACION_WINDOW_H_

#include <windows.h>

#include "core/dialog_services.h"
#include "ui/presentacion.h"
#include "ui/win32/win32_controls.h"

namespace actualiza {

// The splash window: a maximized backdrop whose drawing goes to a persistent bitmap, from which
// every repaint restores it, and the two shadowed title labels painted over it.
class Win32PresentacionWindow final : public Win32Controls, public BackdropCanvas {
 public:
  explicit Win32PresentacionWindow(DialogServices& dialogs);
  ~Win32PresentacionWindow() override;

  Presentacion& behaviour() { return behaviour_; }
  HWND window() const { return window_; }

  // Shows the window maximized and lets it take its size.
  void ShowMaximized();
  // Paints the backdrop into the persistent bitmap at the client area's present size. Later
  // resizes do not paint it again.
  void PaintBackdrop();
  // A pixel of the persistent bitmap: what the client area shows behind the labels.
  COLORREF DrawingPixel(int x, int y) const;

  void SetTitle(const std::string& text) override;
  // Shows the window maximized; it is never modal.
  Status ShowModal() override;
  void Hide() override;
  void Close() override;

  // Answers a message of the window; its class's procedure calls it.
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);

  void FillBox(int left, int top, int right, int bottom, Rgb color) override;
  void DrawText(int x, int y, Rgb color, const std::string& text) override;

 private:
  // Makes the persistent bitmap at least `width` x `height`, keeping what it holds.
  void EnsureDrawingSize(int width, int height);

  Presentacion behaviour_;
  HWND window_ = nullptr;
  HDC drawing_dc_ = nullptr;
  HBITMAP drawing_ = nullptr;
  HGDIOBJ drawing_old_ = nullptr;
  SIZE drawing_size_{0, 0};
  HFONT standard_font_ = nullptr;
  bool built_ = false;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_WIN32_PRESENTACION_WINDOW_H_
