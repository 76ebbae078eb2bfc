/*
 * Paints a flat button row by hand. A 20-pixel icon tile sits 12 pixels in from the left,
 * vertically centred, with the title 8 pixels after it. A faint primary-colour wash covers the row
 * while it is pressed, and the focus frame is drawn on top. sizeHint adds the same margins to the
 * title's width.
 */
#include "VuroSettings/LinkRow.hpp"

#include <QPainter>

#include "VuroSettings/SettingsColors.hpp"
#include "VuroSettings/SettingsIcon.hpp"
#include "VuroTheme/FocusFrame.hpp"

namespace vuro {

namespace {
constexpr int padding = 12;
constexpr int tileSize = 20;
constexpr int gap = 8;
}  // namespace

LinkRow::LinkRow(const QString& title, QString symbol, QColor tint, SymbolPainter symbols, QWidget* parent)
    : QAbstractButton(parent), symbol_(std::move(symbol)), tint_(tint), symbols_(std::move(symbols)) {
  setText(title);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  QFont rowFont = font();
  rowFont.setPixelSize(13);
  setFont(rowFont);
  setMinimumHeight(36);
  FocusFrame::setRadius(*this, 8);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Example: a title 100 pixels wide gives 12*2 + 20 + 8 + 100 = 152 by 36.
QSize LinkRow::sizeHint() const { return {padding * 2 + tileSize + gap + fontMetrics().horizontalAdvance(text()), 36}; }

void LinkRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  if (isDown()) painter.fillRect(rect(), SettingsColors::withOpacity(SettingsColors::primary(pal), 0.06));
  // Halved as a real number so an odd leftover height centres the tile on a half pixel: height 37
  // gives top 8.5.
  const qreal top = (height() - tileSize) / 2.0;
  SettingsIcon::paint(painter, QPointF(padding, top), tileSize, symbol_, tint_, pal, symbols_);
  painter.setPen(SettingsColors::primary(pal));
  const QRect textRect(padding + tileSize + gap, 0, width() - padding * 2 - tileSize - gap, height());
  painter.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, text());
  FocusFrame::paint(painter, *this, rect());
}

}  // namespace vuro
