// The theme's colours and symbols side by side, to check both appearances.

#include <QPainter>

#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"
#include "tools/screenshots/Scene.hpp"

namespace tokvane::screenshots {
namespace {

// The swatch sheet is one row per entry in the colour list, each row a filled square and the
// colour's name drawn in the label colour, followed by one last row that paints a symbol from the
// cache.
QImage renderSwatches(Appearance appearance) {
  struct Named {
    const char* name;
    DynamicColor color;
  };
  const Named colours[] = {
      {"label", SystemColors::label()},   {"secondaryLabel", SystemColors::secondaryLabel()},
      {"red", SystemColors::red()},       {"orange", SystemColors::orange()},
      {"yellow", SystemColors::yellow()}, {"green", SystemColors::green()},
      {"blue", SystemColors::blue()},     {"purple", SystemColors::purple()},
  };
  const qreal ratio = 2.0;
  const int rowHeight = 22;
  // Height is one row per colour plus one extra row for the symbol, plus 8 for margins: 22 × (8 +
  // 1) + 8 = 206 logical pixels, 412 device pixels at ratio 2.
  QImage image(QSize(220, rowHeight * (std::size(colours) + 1) + 8) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(SystemColors::windowBackground().resolve(appearance));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(Fonts::system(12));
  int y = 4;
  for (const auto& entry : colours) {
    // The 16 px square sits 3 px below the row top, which centres it in the 22 px row.
    painter.fillRect(QRectF(8, y + 3, 16, 16), entry.color.resolve(appearance));
    painter.setPen(SystemColors::label().resolve(appearance));
    painter.drawText(QRectF(32, y, 180, rowHeight), Qt::AlignVCenter, QString::fromLatin1(entry.name));
    y += rowHeight;
  }
  // After the loop y points at the extra row reserved in the height, so the symbol lands below the
  // last colour.
  SymbolCache::paint(painter, "arrow.clockwise", QRectF(8, y + 3, 16, 16), SystemColors::label().resolve(appearance));
  return image;
}

SceneRegistration swatches("theme-swatches", renderSwatches);

}  // namespace
}  // namespace tokvane::screenshots
