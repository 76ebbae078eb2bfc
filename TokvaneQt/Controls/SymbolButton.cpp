/*
 * Paints one symbol centred in a square that is FocusRing::room larger than the symbol on each
 * side, tinted by the button's state, and a round ring over the whole widget while the keyboard
 * focus is shown.
 */
#include "TokvaneQt/Controls/SymbolButton.hpp"

#include <QPainter>
#include <algorithm>

#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/FocusRing.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"

namespace tokvane {

SymbolButton::SymbolButton(const QString& symbol, int size, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), size_(size) {
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SymbolButton::sizeHint() const {
  // With size 16 and room 3 the button is 22 px square, so the ring, drawn just inside the bounds,
  // clears the symbol.
  const int side = size_ + 2 * static_cast<int>(FocusRing::room);
  return QSize(side, side);
}

void SymbolButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const DynamicColor tint = !isEnabled() ? SystemColors::tertiaryLabel()
                            : isDown()   ? SystemColors::label()
                                         : SystemColors::secondaryLabel();
  QRectF box((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
  SymbolCache::paint(painter, symbol_, box, tint.resolve(palette()));
  // Half the shorter side as radius turns the ring into a circle on the square button.
  FocusRing::paintFor(painter, *this, rect(), std::min(width(), height()) / 2.0);
}

}  // namespace tokvane
