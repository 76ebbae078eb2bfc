#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

class QSvgRenderer;

namespace tokvane {

// Template images: drawings whose shapes are black on transparent, which
// take the one colour they are painted with (symbols, logos, the status
// icon's glyph).
namespace TemplateImage {

// The drawing rendered into a transparent canvas of `pixels`, kept in
// proportion, centred, as large as `scale` of the canvas allows. A drawing
// that did not load leaves the canvas empty.
QImage draw(QSvgRenderer& renderer, QSize pixels, qreal scale = 1.0);

// The image recoloured: its alpha with `tint`'s colour, at its own device
// pixel ratio.
QImage tinted(const QImage& image, const QColor& tint);

}  // namespace TemplateImage

}  // namespace tokvane
