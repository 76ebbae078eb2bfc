/*
 * Draws a provider's logo through the symbol cache. `cached` keys the entry as "logo:" plus the
 * logo's resource name and passes a lambda that copies the core's SVG text, so the text is copied
 * only when the entry is missing. `image` rounds a logical side to whole device pixels, while
 * `paint` sizes the logo to cover a rectangle at the painter's ratio.
 */
#include "TokvaneQt/Logos/LogoImage.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"

namespace tokvane::LogoImage {

namespace {

QImage cached(ProviderID provider, QSize pixels, const QColor& tint, qreal devicePixelRatio) {
  const std::string_view name = logoResourceName(provider);
  return SymbolCache::image(
      QStringLiteral("logo:") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
      [provider] {
        const std::string_view svg = logo(provider);
        return QByteArray(svg.data(), static_cast<qsizetype>(svg.size()));
      },
      pixels, tint, devicePixelRatio);
}

}  // namespace

QImage image(ProviderID provider, qreal side, const QColor& tint, qreal devicePixelRatio) {
  // Rounds to the nearest pixel with a floor of 1. A side of 16 at ratio 1.5 gives 24 pixels; a
  // side of 0.2 at ratio 1 rounds to 0 and becomes 1.
  const int pixels = std::max(1, static_cast<int>(std::lround(side * devicePixelRatio)));
  return cached(provider, QSize(pixels, pixels), tint, devicePixelRatio);
}

void paint(QPainter& painter, ProviderID provider, const QRectF& rect, const QColor& tint) {
  // A painter with no device falls back to ratio 1.
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QImage rendered = cached(provider, SymbolCache::coveringPixels(rect.size(), ratio), tint, ratio);
  if (!rendered.isNull()) painter.drawImage(rect, rendered);
}

}  // namespace tokvane::LogoImage
