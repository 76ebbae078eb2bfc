/*
 * Draws key caps: KeyCapLook derives the font, the size and the colours from a base font and a
 * palette, KeyCap paints one rounded cap with them and sizes itself from its text's width, and
 * KeyCaps lays caps out in a row that it rebuilds from scratch each time its keys are set.
 */
#include "VuroHotkey/KeyCap.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <cmath>

namespace vuro {

namespace KeyCapLook {

QFont font(const QFont& base) {
  QFont font = base;
  font.setPixelSize(12);
  font.setWeight(QFont::Medium);
  return font;
}

// For example, a text 8 wide gives 8 + 12 = 20, below the minimum, so 24 x 22; a text 30 wide
// gives 42 x 22.
QSize size(int textWidth) { return {std::max(minimumWidth, textWidth + 2 * padding), height}; }

namespace {
QColor primaryAt(const QPalette& palette, qreal opacity) {
  QColor color = palette.color(QPalette::WindowText);
  // Only the alpha changes, so fill and border keep the palette's text colour and swap with it
  // between light and dark.
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}
}  // namespace

QColor fill(const QPalette& palette) { return primaryAt(palette, 0.07); }
QColor border(const QPalette& palette) { return primaryAt(palette, 0.13); }
QColor text(const QPalette& palette) { return palette.color(QPalette::WindowText); }

}  // namespace KeyCapLook

KeyCap::KeyCap(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
  setFont(KeyCapLook::font(font()));
  setAccessibleName(text_);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize KeyCap::sizeHint() const {
  // Rounded up so a fractional advance never clips the label; minimumSizeHint returns the same
  // size, and with the fixed policy the cap never shrinks.
  return KeyCapLook::size(static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))));
}

void KeyCap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const QRectF shape(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(KeyCapLook::fill(pal));
  painter.drawRoundedRect(shape, KeyCapLook::radius, KeyCapLook::radius);
  // The border lies inside the cap.
  constexpr qreal line = 0.5;
  // The stroke is centred on its path, so insetting by half the line width keeps the whole 0.5 px
  // border inside the widget; the radius shrinks by the same amount to stay concentric with the
  // fill.
  const QRectF inner = shape.adjusted(line / 2, line / 2, -line / 2, -line / 2);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(KeyCapLook::border(pal), line));
  painter.drawRoundedRect(inner, KeyCapLook::radius - line / 2, KeyCapLook::radius - line / 2);
  painter.setPen(KeyCapLook::text(pal));
  painter.setFont(font());
  painter.drawText(shape, Qt::AlignCenter, text_);
}

KeyCaps::KeyCaps(const QStringList& keys, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(KeyCapLook::spacing);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setKeys(keys);
}

void KeyCaps::setKeys(const QStringList& keys) {
  keys_ = keys;
  auto* row = static_cast<QHBoxLayout*>(layout());
  // takeAt(0) returns null once the row is empty, ending the loop; both the old cap widget and its
  // layout item are deleted.
  while (QLayoutItem* item = row->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& key : keys_) row->addWidget(new KeyCap(key), 0, Qt::AlignVCenter);
  setAccessibleName(keys_.join(QLatin1Char('+')));
  // Tells the parent layout that the row's size hint has changed with the new number of caps.
  updateGeometry();
}

}  // namespace vuro
