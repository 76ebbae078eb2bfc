/*
 * Works out an icon's geometry and colours in look, which paint draws with any painter at any
 * origin. The widget stores only its symbol, tint and size and paints through the same function,
 * so sidebar rows and standalone icons match.
 */
#include "VuroSettings/SettingsIcon.hpp"

#include <QPainter>
#include <QPainterPath>

#include "VuroSettings/SettingsColors.hpp"

namespace vuro {

SettingsIcon::SettingsIcon(QString symbol, QColor tint, SymbolPainter symbols, qreal size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(tint), symbols_(std::move(symbols)), size_(size) {
  setFixedSize(sizeHint());
  setAttribute(Qt::WA_TranslucentBackground);
}

QColor SettingsIcon::gray() { return {142, 142, 147}; }

SettingsIconLook SettingsIcon::look(qreal size, const QColor& tint, const QPalette& palette) {
  SettingsIconLook look;
  const QColor faint = SettingsColors::withOpacity(SettingsColors::primary(palette), 0.08);
  look.tile = QRectF(0, 0, size, size);
  // At size 20: corner radius 5.2, border rect from 0.25 to 19.75, and an 11 px glyph square
  // starting at 4.5.
  look.cornerRadius = size * 0.26;
  look.fill = faint;
  look.borderWidth = 0.5;
  look.border =
      look.tile.adjusted(look.borderWidth / 2, look.borderWidth / 2, -look.borderWidth / 2, -look.borderWidth / 2);
  look.borderColor = faint;
  const qreal glyph = size * 0.55;
  look.glyph = QRectF((size - glyph) / 2, (size - glyph) / 2, glyph, glyph);
  // The tint is compared exactly with gray(), so only that colour switches to the palette's
  // secondary text colour; any other tint is drawn as given.
  look.glyphColor = tint == gray() ? SettingsColors::secondary(palette) : tint;
  return look;
}

void SettingsIcon::paint(QPainter& painter, const QPointF& origin, qreal size, const QString& symbol,
                         const QColor& tint, const QPalette& palette, const SymbolPainter& symbols) {
  const SettingsIconLook l = look(size, tint, palette);
  // save and restore hand the painter back unchanged, so a delegate can keep drawing text after
  // the icon.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(origin);
  painter.setPen(Qt::NoPen);
  painter.setBrush(l.fill);
  painter.drawRoundedRect(l.tile, l.cornerRadius, l.cornerRadius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(l.borderColor, l.borderWidth));
  // The border's radius shrinks by the same half width as its rect, so the line follows the fill's
  // corner: 5.2 - 0.25 = 4.95 at size 20.
  const qreal innerRadius = l.cornerRadius - l.borderWidth / 2;
  painter.drawRoundedRect(l.border, innerRadius, innerRadius);
  if (symbols) symbols(painter, symbol, l.glyph, l.glyphColor);
  painter.restore();
}

QSize SettingsIcon::sizeHint() const {
  const int edge = qCeil(size_);
  return {edge, edge};
}

void SettingsIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, QPointF(0, 0), size_, symbol_, tint_, palette(), symbols_);
}

}  // namespace vuro
