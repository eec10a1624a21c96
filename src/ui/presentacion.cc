#include "ui/presentacion.h"

#include <cmath>

#include "core/run_leftovers.h"
#include "ui/control_names.h"

namespace actualiza {

namespace {
// Windows wider than this (1000 pixels at 96 dots per inch) get the larger title.
constexpr int kWideWindowTwips = 15000;
constexpr int kTitlePoints = 24;
constexpr int kWideTitlePoints = 28;
}  // namespace

void PaintBackdrop(BackdropCanvas& canvas, double client_width, double client_height,
                   const std::string& title) {
  // Half-way values round to the even neighbour (the current rounding mode).
  const double height = std::nearbyint(client_height);
  const int width = static_cast<int>(std::nearbyint(client_width));
  // The step is divided in double precision and kept, like the level, in single precision, so the
  // last box of an even height comes out at exactly 0.
  const float step = static_cast<float>(-510.0 / height);
  float blue = 255.0f;
  for (int i = 0; i <= height; i += 2) {
    int level = static_cast<int>(std::nearbyint(static_cast<double>(blue)));
    canvas.FillBox(-1, i - 1, width, i + 2, Rgb{0, 0, level});
    blue += step;
  }
  canvas.DrawText(8, 8, kBlack, title);
  canvas.DrawText(4, 4, kBrightWhite, title);
}

int TitleLabelPoints(int outer_width_twips) {
  return outer_width_twips > kWideWindowTwips ? kWideTitlePoints : kTitlePoints;
}

void Presentacion::SetTitleLabels(const std::string& text) {
  surface_.SetText(control::kLblFrente, text);
  surface_.SetText(control::kLblSombra, text);
}

void Presentacion::SetCaption(const std::string& text) {
  caption_ = text;
  surface_.SetTitle(text);
}

void Presentacion::Resize(int outer_width_twips) {
  const int points = TitleLabelPoints(outer_width_twips);
  surface_.SetFontPoints(control::kLblFrente, points);
  surface_.SetFontPoints(control::kLblSombra, points);
}

void Presentacion::Paint(BackdropCanvas& canvas, double client_width, double client_height) const {
  PaintBackdrop(canvas, client_width, client_height, caption_);
}

// While the program's other windows are shown the backdrop takes no input of the person's: a
// close that reaches it then comes from the system (its close command, the end of the session).
void Presentacion::Unload() { EndAtSystemRequest(dialogs_); }

}  // namespace actualiza
