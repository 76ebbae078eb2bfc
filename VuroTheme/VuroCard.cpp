/*
 * Lays its content edge to edge and paints behind it a rounded fill and a border, both from the
 * palette's WindowText at fixed opacities.
 */
#include "VuroTheme/VuroCard.hpp"

#include <QPainter>
#include <QPen>
#include <QVBoxLayout>

namespace vuro {

VuroCard::VuroCard(QWidget* content, qreal cornerRadius, QWidget* parent) : QWidget(parent), radius(cornerRadius) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // With null content the card paints only its fill and border.
  if (content != nullptr) layout->addWidget(content);
}

qreal VuroCard::cornerRadius() const { return radius; }

QRectF VuroCard::fillRect(const QRectF& bounds) { return bounds; }

// A stroke is centred on its path, so insetting by half the width keeps it inside the bounds: a
// width of 1 gives an inset of 0.5.
QRectF VuroCard::borderRect(const QRectF& bounds) {
  const qreal inset = borderWidth / 2;
  return bounds.adjusted(inset, inset, -inset, -inset);
}

void VuroCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor primary = palette().color(QPalette::WindowText);
  QColor fill = primary;
  fill.setAlphaF(float(fillOpacity));
  QColor border = primary;
  border.setAlphaF(float(borderOpacity));
  const QRectF bounds = QRectF(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(fillRect(bounds), radius, radius);
  painter.setPen(QPen(border, borderWidth));
  painter.setBrush(Qt::NoBrush);
  const qreal inset = borderWidth / 2;
  // The radius shrinks by the inset so the border's curve runs parallel to the fill's; it is
  // clamped at 0 for very small radii.
  painter.drawRoundedRect(borderRect(bounds), std::max<qreal>(0, radius - inset), std::max<qreal>(0, radius - inset));
}

}  // namespace vuro
