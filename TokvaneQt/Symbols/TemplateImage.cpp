/*
 * Renders an SVG into a transparent premultiplied canvas, scaled to fit and centred. It recolours
 * template images by keeping their alpha and taking one tint.
 */
#include "TokvaneQt/Symbols/TemplateImage.hpp"

#include <QPainter>
#include <QSvgRenderer>

namespace tokvane::TemplateImage {

QImage draw(QSvgRenderer& renderer, QSize pixels, qreal scale) {
  QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!renderer.isValid()) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Fits the drawing's default size into `scale` of the canvas. A 24x12 drawing on a 32x32 canvas
  // at scale 1 becomes 32x16, drawn at y = 8.
  const QSizeF drawn = renderer.defaultSize().toSizeF().scaled(QSizeF(pixels) * scale, Qt::KeepAspectRatio);
  renderer.render(&painter,
                  QRectF(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2), drawn));
  return image;
}

QImage tinted(const QImage& image, const QColor& tint) {
  if (image.isNull()) return image;
  QImage result = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&result);
  // SourceIn multiplies the tint by each pixel's existing alpha, so shapes take the tint at their
  // own coverage and transparent pixels stay empty.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(result.rect(), tint);
  painter.end();
  result.setDevicePixelRatio(image.devicePixelRatio());
  return result;
}

}  // namespace tokvane::TemplateImage
