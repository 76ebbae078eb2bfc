/*
 * Picks the non-empty screen nearest the asked point by squared distance and clamps the point into
 * it. The first of equally near screens wins, and a point inside a screen is at distance 0, so it
 * comes back unchanged.
 */
#include "Tokvane/StatusItem/MenuPosition.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tokvane {
namespace {

// In doubles: the distances between ints reach 2^32, their squares 2^64.
double distanceSquared(QPoint point, const QRect& screen) {
  // Widened to int64 so that low - value cannot overflow int. For example, -5 against 0..99 gives
  // 5.
  const auto outside = [](int64_t value, int64_t low, int64_t high) {
    return static_cast<double>(value < low ? low - value : (value > high ? value - high : 0));
  };
  const double dx = outside(point.x(), screen.left(), screen.right());
  const double dy = outside(point.y(), screen.top(), screen.bottom());
  return dx * dx + dy * dy;
}

}  // namespace

QPoint menuPosition(QPoint asked, const QList<QRect>& screens) {
  const QRect* nearest = nullptr;
  double best = std::numeric_limits<double>::infinity();
  for (const QRect& screen : screens) {
    // An empty rectangle can have right < left, and std::clamp with those bounds would be
    // undefined.
    if (screen.isEmpty()) continue;
    const double distance = distanceSquared(asked, screen);
    if (distance < best) {
      best = distance;
      nearest = &screen;
    }
  }
  if (!nearest) return asked;
  return QPoint(std::clamp(asked.x(), nearest->left(), nearest->right()),
                std::clamp(asked.y(), nearest->top(), nearest->bottom()));
}

}  // namespace tokvane
