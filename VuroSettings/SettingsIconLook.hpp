#pragma once

#include <QColor>
#include <QRectF>

namespace vuro {

// What a SettingsIcon paints, worked out from its size, tint and palette.
struct SettingsIconLook {
  QRectF tile;  // the rounded tile, size x size at the origin
  qreal cornerRadius = 0;
  QColor fill;    // primary colour at 8 %
  QRectF border;  // the tile inset by half the border's width, so the line stays inside
  qreal borderWidth = 0;
  QColor borderColor;
  QRectF glyph;  // centred, size * 0.55 square
  QColor glyphColor;

  friend bool operator==(const SettingsIconLook&, const SettingsIconLook&) = default;
};

}  // namespace vuro
