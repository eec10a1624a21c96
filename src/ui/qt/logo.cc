#include "ui/qt/logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace actualiza {

QImage LogoImage() {
  QImage image(64, 54, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(20, 30, 60), 1));

  // The box: front, top and right side in perspective.
  const QPolygon front({QPoint(6, 14), QPoint(36, 14), QPoint(36, 50), QPoint(6, 50)});
  const QPolygon top({QPoint(6, 14), QPoint(18, 4), QPoint(48, 4), QPoint(36, 14)});
  const QPolygon side({QPoint(36, 14), QPoint(48, 4), QPoint(48, 40), QPoint(36, 50)});
  painter.setBrush(QColor(40, 90, 170));
  painter.drawPolygon(front);
  painter.setBrush(QColor(110, 160, 225));
  painter.drawPolygon(top);
  painter.setBrush(QColor(25, 60, 120));
  painter.drawPolygon(side);
  // A band across the front, as on a product box.
  painter.setBrush(QColor(240, 190, 40));
  painter.drawRect(QRect(6, 22, 30, 7));

  // The disc leaning on the box: a silver ring with a hole.
  QPainterPath disc;
  disc.addEllipse(QPointF(46, 38), 14, 14);
  disc.addEllipse(QPointF(46, 38), 3.5, 3.5);
  QRadialGradient shine(QPointF(42, 33), 16);
  shine.setColorAt(0, QColor(250, 250, 255));
  shine.setColorAt(0.6, QColor(190, 200, 215));
  shine.setColorAt(1, QColor(150, 160, 185));
  painter.setBrush(shine);
  painter.setPen(QPen(QColor(90, 95, 110), 1));
  painter.drawPath(disc);
  painter.setPen(QPen(QColor(160, 120, 200, 160), 1.5));
  painter.setBrush(Qt::NoBrush);
  painter.drawArc(QRectF(36, 28, 20, 20), 30 * 16, 100 * 16);
  return image;
}

}  // namespace actualiza
