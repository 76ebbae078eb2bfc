/*
 * Places widgets by arithmetic on Qt's inclusive rectangles, where right() is left() + width() -
 * 1, hence the +1 and -1 throughout. `placeNewWidget` asks `firstFreeSpot` twice: first with the
 * widgets and the windows together as obstacles, then with the widgets alone. `bringOnScreen`
 * ranks the work areas with `overlap` and then `squaredDistance`, and clamps the widget into the
 * winner.
 */
#include "TokvaneWidgets/Host/Placement.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace tokvane::widgets {

namespace {

constexpr int gap = 16;

// The first spot, top right first, whose rectangle keeps `gap` from every
// obstacle.
std::optional<QPoint> firstFreeSpot(const std::vector<QRect>& obstacles, const QRect& workArea, QSize size) {
  // The top left of a widget whose right edge is `gap` inside the area's right edge. A 1280-wide
  // area at 0 and a 300-wide widget give x = 1280 - 16 - 300 = 964, y = top + 16.
  const QPoint first(workArea.right() + 1 - gap - size.width(), workArea.top() + gap);
  // Candidate columns and rows: the corner's, and those beside and below
  // every obstacle.
  std::vector<int> xs = {first.x()};
  std::vector<int> ys = {first.y()};
  for (const auto& other : obstacles) {
    // A column whose right edge is `gap` to the left of this obstacle, and a row starting `gap`
    // below it.
    xs.push_back(other.left() - gap - size.width());
    ys.push_back(other.bottom() + 1 + gap);
  }
  // Columns are tried from right to left, and within each column rows go from top to bottom.
  std::sort(xs.begin(), xs.end(), std::greater<>());
  std::sort(ys.begin(), ys.end());
  for (int x : xs) {
    // Drops columns that would cross the left margin or lie to the right of the corner column.
    if (x < workArea.left() + gap || x > first.x()) continue;
    for (int y : ys) {
      if (y < first.y() || y + size.height() > workArea.bottom() + 1 - gap) continue;
      const QRect candidate(QPoint(x, y), size);
      const bool free = std::none_of(obstacles.begin(), obstacles.end(), [&](const QRect& other) {
        // Growing the obstacle by gap - 1 on each side lets a candidate exactly `gap` away pass.
        // With an obstacle whose left is 500, a candidate with right 483 leaves 16 free pixels and
        // does not meet the grown left edge at 485.
        return candidate.intersects(other.adjusted(-gap + 1, -gap + 1, gap - 1, gap - 1));
      });
      if (free) return candidate.topLeft();
    }
  }
  return std::nullopt;
}

// How far apart two rectangles are along each axis, squared and summed; 0
// when they touch or overlap.
std::int64_t squaredDistance(const QRect& a, const QRect& b) {
  // The count of empty pixels between them on each axis: a.right 99 and b.left 110 give 10.
  const std::int64_t dx = std::max({0, b.left() - a.right() - 1, a.left() - b.right() - 1});
  const std::int64_t dy = std::max({0, b.top() - a.bottom() - 1, a.top() - b.bottom() - 1});
  return dx * dx + dy * dy;
}

std::int64_t overlap(const QRect& a, const QRect& b) {
  const QRect common = a.intersected(b);
  // Done in 64 bits so that two large rectangles cannot overflow the int product.
  return common.isEmpty() ? 0 : std::int64_t{common.width()} * common.height();
}

}  // namespace

QPoint placeNewWidget(const std::vector<QRect>& placed, const QRect& workArea, QSize size,
                      const std::vector<QRect>& windows) {
  std::vector<QRect> everything = placed;
  everything.insert(everything.end(), windows.begin(), windows.end());
  if (auto spot = firstFreeSpot(everything, workArea, size)) return *spot;
  if (!windows.empty()) {
    if (auto spot = firstFreeSpot(placed, workArea, size)) return *spot;
  }
  // Every spot is taken: the corner is used even though it overlaps something.
  return {workArea.right() + 1 - gap - size.width(), workArea.top() + gap};
}

QPoint bringOnScreen(const QRect& widget, const std::vector<QRect>& workAreas) {
  if (workAreas.empty()) return widget.topLeft();
  if (std::any_of(workAreas.begin(), workAreas.end(), [&](const QRect& area) { return area.contains(widget); })) {
    return widget.topLeft();
  }
  const QRect* best = &workAreas.front();
  // Starting below any real overlap makes the first area replace the default on the first pass.
  std::int64_t bestOverlap = -1;
  std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
  for (const QRect& area : workAreas) {
    const std::int64_t shared = overlap(widget, area);
    const std::int64_t distance = squaredDistance(widget, area);
    if (shared > bestOverlap || (shared == bestOverlap && distance < bestDistance)) {
      best = &area;
      bestOverlap = shared;
      bestDistance = distance;
    }
  }
  const QRect& area = *best;
  // The min keeps the right edge inside, and the max, applied last, keeps the left edge inside
  // even when the widget is wider than the area. An area 0..1279 and a 300-wide widget at 1200
  // give min(1200, 980) = 980.
  const int x = std::max(area.left(), std::min(widget.left(), area.right() + 1 - widget.width()));
  const int y = std::max(area.top(), std::min(widget.top(), area.bottom() + 1 - widget.height()));
  return {x, y};
}

}  // namespace tokvane::widgets
