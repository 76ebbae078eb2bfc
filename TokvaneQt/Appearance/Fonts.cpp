/*
 * Builds the interface's fonts from one sans face, sized in whole logical pixels.
 */
#include "TokvaneQt/Appearance/Fonts.hpp"

#include <cmath>

namespace tokvane::Fonts {

QFont system(qreal pixelSize, QFont::Weight weight) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  // Rounds to the nearest pixel and keeps at least 1, since setPixelSize ignores sizes of zero or
  // below; 0.4 becomes 1.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  font.setWeight(weight);
  return font;
}

QFont monospacedDigits(qreal pixelSize, QFont::Weight weight) { return system(pixelSize, weight); }

}  // namespace tokvane::Fonts
