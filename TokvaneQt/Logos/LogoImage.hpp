#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>

#include "TokvaneCore/Usage/ProviderID.hpp"

class QPainter;

namespace tokvane {

// The providers' logos (the core's SVGs) drawn as template images: in one
// tint, kept in proportion and centred, through the symbol cache.
namespace LogoImage {

// The logo `side` logical pixels square at `devicePixelRatio`, to be drawn
// at its own size: its device pixels the nearest whole number (at least
// one). A null image when the logo did not load.
QImage image(ProviderID provider, qreal side, const QColor& tint, qreal devicePixelRatio);

// Paints the logo into `rect` at the painter's device's ratio, its device
// pixels covering the rectangle.
void paint(QPainter& painter, ProviderID provider, const QRectF& rect, const QColor& tint);

}  // namespace LogoImage

}  // namespace tokvane
