#include "ui/qt/presentacion_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QScreen>

#include "ui/qt/event_guard.h"
#include "ui/qt/logo.h"
#include "ui/qt/text.h"
#include "ui/twips.h"

namespace actualiza {

namespace {
QColor ToQColor(Rgb color) { return QColor(color.red, color.green, color.blue); }
}  // namespace

PresentacionWindow::PresentacionWindow(DialogServices& dialogs) : behaviour_(dialogs, *this) {
  const WindowSpec& layout = PresentacionLayout();
  setObjectName(ToQString(std::string(layout.name)));
  setWindowTitle(ToQString(std::string(layout.design_title)));
  setWindowIcon(QIcon(QPixmap::fromImage(LogoImage())));
  resize(TwipsToPixels(layout.client_width), TwipsToPixels(layout.client_height));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ToQColor(kBackdropColor));
  setPalette(palette);
  setAutoFillBackground(true);
  BuildControls(this, layout, [](const std::string&) {});

  // The persistent image covers the largest client area the window can have; what was never
  // drawn on shows the background colour.
  QSize size = this->size();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    size = size.expandedTo(screen->virtualSize());
  }
  drawing_ = QImage(size, QImage::Format_RGB32);
  drawing_.fill(ToQColor(kBackdropColor));
}

void PresentacionWindow::PaintBackdrop() {
  if (drawing_.width() < width() || drawing_.height() < height()) {
    QImage larger(drawing_.size().expandedTo(size()), QImage::Format_RGB32);
    larger.fill(ToQColor(kBackdropColor));
    QPainter(&larger).drawImage(0, 0, drawing_);
    drawing_ = larger;
  }
  behaviour_.Paint(*this, width(), height());
  update();
}

void PresentacionWindow::SetTitle(const std::string& text) { setWindowTitle(ToQString(text)); }

Status PresentacionWindow::ShowModal() {
  showMaximized();
  return OkStatus();
}

void PresentacionWindow::Hide() { hide(); }

void PresentacionWindow::Close() { hide(); }

void PresentacionWindow::FillBox(int left, int top, int right, int bottom, Rgb color) {
  QPainter painter(&drawing_);
  painter.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), ToQColor(color));
}

void PresentacionWindow::DrawText(int x, int y, Rgb color, const std::string& text) {
  QPainter painter(&drawing_);
  painter.setFont(FontFor(FontSpec{}));
  painter.setPen(ToQColor(color));
  painter.drawText(QRect(x, y, drawing_.width(), drawing_.height()),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, ToQString(text));
}

void PresentacionWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, drawing_);
}

void PresentacionWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  GuardHandler([&] { behaviour_.Resize(PixelsToTwips(frameGeometry().width())); });
}

void PresentacionWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  GuardHandler([&] { behaviour_.Unload(); });
}

}  // namespace actualiza
