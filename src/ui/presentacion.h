#ifndef ACTUALIZA_UI_PRESENTACION_H_
#define ACTUALIZA_UI_PRESENTACION_H_

#include <string>

#include "core/dialog_services.h"
#include "ui/control_surface.h"

namespace actualiza {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

inline constexpr Rgb kBackdropColor{58, 110, 165};
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kBrightWhite{255, 255, 255};

// Where the backdrop is painted: the persistent image of the splash window, in pixels of its
// client area.
class BackdropCanvas {
 public:
  virtual ~BackdropCanvas() = default;
  // Fills the pixels from (left, top) up to, not including, (right, bottom), without outline.
  virtual void FillBox(int left, int top, int right, int bottom, Rgb color) = 0;
  // Draws `text` on one line in the window's standard font, transparently, with the top-left
  // corner of its first character cell at (x, y).
  virtual void DrawText(int x, int y, Rgb color, const std::string& text) = 0;
};

// The gradient from bright blue to black over the whole client area, then `title` small in the
// top-left corner, white with a black copy 4 pixels to the right and below.
void PaintBackdrop(BackdropCanvas& canvas, double client_width, double client_height,
                   const std::string& title);

// The title labels' size in points for the window's outer width: larger on wide screens.
int TitleLabelPoints(int outer_width_twips);

// The behaviour of the splash window: its texts, its resize handling and its unload handling.
class Presentacion {
 public:
  Presentacion(DialogServices& dialogs, ControlSurface& surface)
      : dialogs_(dialogs), surface_(surface) {}

  void SetTitleLabels(const std::string& text);
  void SetCaption(const std::string& text);
  const std::string& Caption() const { return caption_; }
  // Resize handling, run at every change of the window's size.
  void Resize(int outer_width_twips);
  // Paints the backdrop with the window's title.
  void Paint(BackdropCanvas& canvas, double client_width, double client_height) const;
  // Closing the backdrop ends the program, whatever else is open, as the system asks it to end
  // (EndAtSystemRequest): a run under way leaves no temporary behind.
  [[noreturn]] void Unload();

 private:
  DialogServices& dialogs_;
  ControlSurface& surface_;
  std::string caption_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_PRESENTACION_H_
