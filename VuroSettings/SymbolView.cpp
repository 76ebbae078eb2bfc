/*
 * Paints a named symbol through the supplied painter, filling the whole fixed square. An invalid
 * colour is resolved to the palette's secondary colour at paint time. Without a painter, nothing
 * is drawn.
 */
#include "VuroSettings/SymbolView.hpp"

#include <QPainter>

#include "VuroSettings/SettingsColors.hpp"

namespace vuro {

SymbolView::SymbolView(QString symbol, QColor color, SymbolPainter symbols, int size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color), symbols_(std::move(symbols)) {
  setFixedSize(size, size);
}

void SymbolView::paintEvent(QPaintEvent*) {
  if (!symbols_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  symbols_(painter, symbol_, QRectF(rect()), color_.isValid() ? color_ : SettingsColors::secondary(palette()));
}

}  // namespace vuro
