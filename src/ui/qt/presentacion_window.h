#ifndef ACTUALIZA_UI_QT_PRESENTACION_WINDOW_H_
#define ACTUALIZA_UI_QT_PRESENTACION_WINDOW_H_

#include <QImage>
#include <QWidget>

#include "core/dialog_services.h"
#include "ui/presentacion.h"
#include "ui/qt/widget_controls.h"

namespace actualiza {

// The splash window: a maximized backdrop whose drawing goes to a persistent image, from which
// every repaint restores it, and the two shadowed title labels.
class PresentacionWindow final : public QWidget, public WidgetControls, public BackdropCanvas {
 public:
  explicit PresentacionWindow(DialogServices& dialogs);

  Presentacion& behaviour() { return behaviour_; }

  // Paints the backdrop into the persistent image at the client area's present size. Later
  // resizes do not paint it again.
  void PaintBackdrop();
  // The persistent image: what the client area shows.
  const QImage& Drawing() const { return drawing_; }

  void SetTitle(const std::string& text) override;
  Status ShowModal() override;
  void Hide() override;
  void Close() override;

  void FillBox(int left, int top, int right, int bottom, Rgb color) override;
  void DrawText(int x, int y, Rgb color, const std::string& text) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  Presentacion behaviour_;
  QImage drawing_;
};

}  // namespace actualiza

#endif  // ACTUALIZA_UI_QT_PRESENTACION_WINDOW_H_
