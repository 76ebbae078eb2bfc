/*
 * Draws its text centred in its own colour, darkened while pressed, and sizes itself to the text
 * plus the room the focus ring needs.
 */
#include "TokvaneQt/Controls/TextButton.hpp"

#include <QPainter>

#include "TokvaneQt/Controls/FocusRing.hpp"

namespace tokvane {

namespace {
// The room kept beside and above the text for the focus ring.
constexpr int sideRoom = 6;
constexpr int topRoom = 2;
}  // namespace

TextButton::TextButton(const QString& text, const QFont& font, DynamicColor color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setText(text);
  setFont(font);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TextButton::sizeHint() const {
  QFontMetrics metrics(font());
  // The text's advance plus 2, then 6 on each side and 2 above and below: text 24 px wide and 16
  // high gives 38 by 20.
  return QSize(metrics.horizontalAdvance(text()) + 2 + 2 * sideRoom, metrics.height() + 2 * topRoom);
}

void TextButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor color = color_.resolve(palette());
  if (isDown()) color = color.darker(130);
  painter.setPen(color);
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text());
  // A radius of half the height rounds the ends fully, making the capsule.
  FocusRing::paintFor(painter, *this, rect(), height() / 2.0);
}

}  // namespace tokvane
