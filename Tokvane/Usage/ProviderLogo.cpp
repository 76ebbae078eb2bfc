/*
 * Draws a provider's SVG logo tinted in the label colour and centred in a widget 4 pixels larger
 * than the logo, which leaves a 2-pixel margin. The rendered and tinted image is cached, and it is
 * rebuilt when the provider changes or when the device pixel ratio or the tint's RGBA differs from
 * the cached one, as after an appearance change or a move to another screen.
 */
#include "Tokvane/Usage/ProviderLogo.hpp"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

#include "Tokvane/Theme/SymbolImage.hpp"
#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

ProviderLogo::ProviderLogo(ProviderID provider, int size, QWidget* parent)
    : QWidget(parent), provider_(provider), size_(size) {
  setFixedSize(size + 4, size + 4);
  setAccessibleName(QString::fromUtf8(displayName(provider).data(), static_cast<int>(displayName(provider).size())));
}

void ProviderLogo::setProvider(ProviderID provider) {
  if (provider == provider_) return;
  provider_ = provider;
  // Emptying the cache makes the next paint render the new provider's logo.
  cached_ = QImage();
  setAccessibleName(QString::fromUtf8(displayName(provider).data(), static_cast<int>(displayName(provider).size())));
  update();
}

QSize ProviderLogo::sizeHint() const { return QSize(size_ + 4, size_ + 4); }

void ProviderLogo::paintEvent(QPaintEvent*) {
  const std::string_view svg = logo(provider_);
  // A provider without a logo paints nothing.
  if (svg.empty()) return;
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  const QColor tint = SystemColors::label().resolve(palette());
  if (cached_.isNull() || cached_.devicePixelRatio() != ratio || cachedTint_ != tint.rgba()) {
    QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
    // An invalid SVG paints nothing and leaves any earlier cache in place.
    if (!renderer.isValid()) return;
    // Renders in device pixels, rounded up: 14 at ratio 1.5 gives 21 pixels.
    const int pixels = static_cast<int>(std::ceil(size_ * ratio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter imagePainter(&image);
      imagePainter.setRenderHint(QPainter::Antialiasing);
      // Keeps the SVG's aspect ratio and centres it within the square.
      QSizeF drawn = renderer.defaultSize().toSizeF().scaled(QSizeF(pixels, pixels), Qt::KeepAspectRatio);
      renderer.render(&imagePainter,
                      QRectF(QPointF((pixels - drawn.width()) / 2, (pixels - drawn.height()) / 2), drawn));
    }
    // Setting the ratio after drawing makes the image paint at size_ logical pixels.
    image.setDevicePixelRatio(ratio);
    cached_ = SymbolImage::tinted(image, tint);
    cachedTint_ = tint.rgba();
  }
  painter.drawImage(QRectF(2, 2, size_, size_), cached_);
}

}  // namespace tokvane
