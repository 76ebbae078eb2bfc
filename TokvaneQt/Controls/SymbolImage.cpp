/*
 * Draws one symbol filling its fixed square, resolving its colour at each paint, so a palette
 * change alone recolours it.
 */
#include "TokvaneQt/Controls/SymbolImage.hpp"

#include <QPainter>

#include "TokvaneQt/Symbols/SymbolCache.hpp"

namespace tokvane {

SymbolImage::SymbolImage(QString symbol, int size, DynamicColor colour, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), colour_(colour) {
  setFixedSize(size, size);
}

void SymbolImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  SymbolCache::paint(painter, symbol_, QRectF(rect()), colour_.resolve(palette()));
}

}  // namespace tokvane
