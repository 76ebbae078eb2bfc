/*
 * Draws a badge sized from its font's metrics plus fixed padding, showing the text in the
 * palette's primary colour over a translucent rounded rectangle of that colour.
 */
#include "VuroOnboarding/ShortcutBadge.hpp"

#include <QFontMetrics>
#include <QPainter>

#include "VuroSettings/SettingsColors.hpp"

namespace vuro {

ShortcutBadge::ShortcutBadge(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  QFont badgeFont = font();
  badgeFont.setPixelSize(fontPixelSize);
  badgeFont.setWeight(QFont::DemiBold);
  setFont(badgeFont);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The text is painted rather than held by a label, so it is also given as the accessible name.
  setAccessibleName(text_);
}

QSize ShortcutBadge::sizeHint() const {
  const QFontMetrics metrics(font());
  // A text 40 pixels wide with a line height of 26 gives a badge of 72 x 42.
  return {metrics.horizontalAdvance(text_) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void ShortcutBadge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor primary = SettingsColors::primary(palette());
  painter.setPen(Qt::NoPen);
  painter.setBrush(SettingsColors::withOpacity(primary, fillOpacity));
  // The rectangle fills the whole widget and the text is centred in it, so the padding matches the
  // constants only at the hinted size, which the fixed size policy asks for.
  painter.drawRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
  painter.setPen(primary);
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace vuro
