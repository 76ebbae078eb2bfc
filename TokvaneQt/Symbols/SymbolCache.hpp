#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>

class QPainter;

namespace tokvane {

// Tinted renderings of template drawings, kept for reuse: a repaint draws
// the same few symbols and logos in the same sizes and colours, so each is
// rendered from its SVG once. One cache for the whole program, keyed by the
// drawing's name, the device pixels, the tint and the device pixel ratio;
// bounded, so that odd sizes cannot grow it. Main thread only.
namespace SymbolCache {

// The drawing `name` rendered into `pixels` device pixels (kept in
// proportion and centred), tinted, at `devicePixelRatio`. `svg` gives its
// SVG text the first time. A null image when it does not load or `pixels`
// is empty.
QImage image(const QString& name, const std::function<QByteArray()>& svg, QSize pixels, const QColor& tint,
             qreal devicePixelRatio);

// A symbol of the set at `size` logical pixels, its device pixels rounded
// up. A null image when the symbol does not exist.
QImage symbol(const QString& name, QSizeF size, const QColor& tint, qreal devicePixelRatio = 1.0);

// Paints the symbol into `rect`, tinted, at the painter's device's ratio.
void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& tint);

// The device pixels that cover `size` logical pixels at `devicePixelRatio`.
QSize coveringPixels(QSizeF size, qreal devicePixelRatio);

}  // namespace SymbolCache

}  // namespace tokvane
