/*
 * Checks that a known symbol renders at its size times the scale, with every fully opaque pixel in
 * the requested tint, and that an unknown name is reported absent and renders a null image.
 */
#include <gtest/gtest.h>

#include <QPainter>

#include "Tokvane/Theme/SymbolImage.hpp"
#include "TokvaneQt/Appearance/Appearance.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {
namespace {

TEST(Theme, SymbolsRenderTintedAndUnknownOnesAreNull) {
  ASSERT_TRUE(SymbolImage::has("arrow.clockwise"));
  QImage image = SymbolImage::render("arrow.clockwise", QSizeF(16, 16), QColor(255, 0, 0), 2.0);
  // 16 by 16 points at a scale of 2.0 gives 32 by 32 pixels.
  ASSERT_EQ(image.size(), QSize(32, 32));
  bool sawTint = false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QColor pixel = image.pixelColor(x, y);
      // Partly transparent pixels are not compared with the tint; only fully opaque ones must
      // match it exactly.
      if (pixel.alpha() == 255) {
        EXPECT_EQ(pixel, QColor(255, 0, 0));
        sawTint = true;
      }
    }
  }
  EXPECT_TRUE(sawTint);
  EXPECT_FALSE(SymbolImage::has("no.such.symbol"));
  EXPECT_TRUE(SymbolImage::render("no.such.symbol", QSizeF(16, 16), Qt::black).isNull());
}

}  // namespace
}  // namespace tokvane
