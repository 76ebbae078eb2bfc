/*
 * Shows one provider's logo. The logo is drawn 2 pixels in from each edge of a fixed frame that is
 * 4 pixels wider and taller. It is tinted with the label colour resolved against the widget's
 * palette, and the accessible name follows the provider's display name.
 */
#include "TokvaneQt/Logos/ProviderLogo.hpp"

#include <QPainter>

#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Logos/LogoImage.hpp"

namespace tokvane {

ProviderLogo::ProviderLogo(ProviderID provider, int size, QWidget* parent)
    : QWidget(parent), provider_(provider), size_(size) {
  // The 4 extra pixels are the 2-pixel margin on each side that paintEvent leaves around the logo.
  setFixedSize(size + 4, size + 4);
  setAccessibleName(QString::fromUtf8(displayName(provider).data(), static_cast<int>(displayName(provider).size())));
}

void ProviderLogo::setProvider(ProviderID provider) {
  // The same provider changes nothing and schedules no repaint.
  if (provider == provider_) return;
  provider_ = provider;
  setAccessibleName(QString::fromUtf8(displayName(provider).data(), static_cast<int>(displayName(provider).size())));
  update();
}

QSize ProviderLogo::sizeHint() const { return QSize(size_ + 4, size_ + 4); }

void ProviderLogo::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Resolves the label colour on every paint, so a palette change shows at the next repaint.
  LogoImage::paint(painter, provider_, QRectF(2, 2, size_, size_), SystemColors::label().resolve(palette()));
}

}  // namespace tokvane
