/*
 * Renders SVG template drawings to tinted images and memoises them in one function-local map. The
 * map is keyed by name, device size, tint and ratio. `symbol` and `paint` load the set's SVG by
 * name and size the image with `coveringPixels`; other callers pass their own SVG source straight
 * to `image`.
 */
#include "TokvaneQt/Symbols/SymbolCache.hpp"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <map>
#include <tuple>

#include "TokvaneQt/Symbols/SymbolSet.hpp"
#include "TokvaneQt/Symbols/TemplateImage.hpp"

namespace tokvane::SymbolCache {

namespace {

using Key = std::tuple<QString, int, int, QRgb, qreal>;

// A handful of entries in practice.
constexpr size_t maximumEntries = 256;

}  // namespace

QImage image(const QString& name, const std::function<QByteArray()>& svg, QSize pixels, const QColor& tint,
             qreal devicePixelRatio) {
  static std::map<Key, QImage> cache;
  const Key key{name, pixels.width(), pixels.height(), tint.rgba(), devicePixelRatio};
  // A hit returns the stored image, null images included, so a drawing that failed to load is not
  // re-read on every repaint.
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  QImage rendered;
  if (!pixels.isEmpty()) {
    // `svg` runs only here, on a miss with a non-empty size.
    QSvgRenderer renderer(svg());
    if (renderer.isValid()) {
      rendered = TemplateImage::draw(renderer, pixels);
      // The ratio is set before tinting because `tinted` copies the input's ratio onto its result.
      rendered.setDevicePixelRatio(devicePixelRatio);
      rendered = TemplateImage::tinted(rendered, tint);
    }
  }
  // When full, the whole map is dropped rather than one entry; it refills from later calls.
  if (cache.size() >= maximumEntries) cache.clear();
  cache.emplace(key, rendered);
  return rendered;
}

// Rounds up so the image covers the rectangle: 10.3 logical pixels at ratio 1.25 is 12.875, which
// gives 13.
QSize coveringPixels(QSizeF size, qreal devicePixelRatio) {
  return QSize(static_cast<int>(std::ceil(size.width() * devicePixelRatio)),
               static_cast<int>(std::ceil(size.height() * devicePixelRatio)));
}

QImage symbol(const QString& name, QSizeF size, const QColor& tint, qreal devicePixelRatio) {
  if (size.isEmpty()) return {};
  // The lambda holds `name` by reference, and `image` calls it only within this call.
  return image(
      name, [&name] { return SymbolSet::svg(name); }, coveringPixels(size, devicePixelRatio), tint, devicePixelRatio);
}

void paint(QPainter& painter, const QString& name, const QRectF& rect, const QColor& tint) {
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QImage rendered = symbol(name, rect.size(), tint, ratio);
  if (!rendered.isNull()) painter.drawImage(rect, rendered);
}

}  // namespace tokvane::SymbolCache
