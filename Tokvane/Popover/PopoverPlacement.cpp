#include "Tokvane/Popover/PopoverPlacement.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace tokvane {
namespace {

// How far from the screen's top or bottom edge a pointer may be to lie on a
// bar we cannot see.
constexpr int unseenBarReach = 64;

// A rectangle the tray really measured (an XEmbed icon), not a click point.
bool isMeasuredGeometry(const QRect& rect) { return rect.width() > 1 || rect.height() > 1; }

int clampInto(int value, int low, int length, int size) {
  const int high = low + length - size;
  if (high < low) return low;
  return std::clamp(value, low, high);
}

QPoint nearestCorner(QPoint reference, const QRect& area) {
  const std::array<QPoint, 4> corners{area.topLeft(), area.topRight(), area.bottomLeft(), area.bottomRight()};
  QPoint best = corners[0];
  long long bestDistance = -1;
  for (const QPoint& corner : corners) {
    const long long dx = corner.x() - reference.x();
    const long long dy = corner.y() - reference.y();
    const long long distance = dx * dx + dy * dy;
    if (bestDistance < 0 || distance < bestDistance) {
      best = corner;
      bestDistance = distance;
    }
  }
  return best;
}

// The pointer is off every panel strip (the click came through a host that
// sends its widget's own coordinates, or the window manager publishes no
// work area): open from the panel edge of the work area nearest to the
// pointer, level with it; with no panel edge known, from the pointer.
QRect underPointer(QPoint pointer, const PopoverAnchor& anchor) {
  const QRect& area = anchor.available;
  const QRect& screen = anchor.screen.isEmpty() ? area : anchor.screen;
  const QPoint p(std::clamp(pointer.x(), area.left(), area.right()),
                 std::clamp(pointer.y(), area.top(), area.bottom()));
  // Each edge of the work area that a panel pushed in from the screen's, and
  // the point just outside it level with the pointer.
  struct PanelEdge {
    bool present;
    int distance;
    QPoint outside;
  };
  const std::array<PanelEdge, 4> edges{
      PanelEdge{area.top() > screen.top(), p.y() - area.top(), QPoint(p.x(), area.top() - 1)},
      PanelEdge{area.bottom() < screen.bottom(), area.bottom() - p.y(), QPoint(p.x(), area.bottom() + 1)},
      PanelEdge{area.left() > screen.left(), p.x() - area.left(), QPoint(area.left() - 1, p.y())},
      PanelEdge{area.right() < screen.right(), area.right() - p.x(), QPoint(area.right() + 1, p.y())},
  };
  const PanelEdge* nearest = nullptr;
  for (const PanelEdge& edge : edges) {
    if (edge.present && (nearest == nullptr || edge.distance < nearest->distance)) nearest = &edge;
  }
  if (nearest != nullptr) return QRect(nearest->outside, QSize(1, 1));
  // No panel is known (a bar the X server does not see, as Waybar's under
  // XWayland): a pointer close to the top or bottom edge is taken to be in
  // the middle of a bar there, so the popover clears as much again.
  const int fromTop = p.y() - screen.top();
  const int fromBottom = screen.bottom() - p.y();
  if (fromTop < unseenBarReach && fromTop <= fromBottom)
    return QRect(QPoint(p.x(), screen.top()), QPoint(p.x(), screen.top() + 2 * fromTop));
  if (fromBottom < unseenBarReach)
    return QRect(QPoint(p.x(), screen.bottom() - 2 * fromBottom), QPoint(p.x(), screen.bottom()));
  return QRect(p, QSize(1, 1));
}

// Nothing tells where the item is: the end of a panel where hosts keep
// their items, just outside the work area: the right end of a top panel
// (GNOME's bar, XFCE's first panel), else of a bottom one (KDE's), else
// the bottom end of a vertical one; with no panel known, the top right.
QRect hostItemsEnd(const PopoverAnchor& anchor) {
  const QRect& area = anchor.available;
  const QRect& screen = anchor.screen.isEmpty() ? area : anchor.screen;
  QPoint end(area.right(), area.top() - 1);  // a top panel, or none known
  if (area.top() == screen.top()) {
    if (area.bottom() < screen.bottom()) end = QPoint(area.right(), area.bottom() + 1);
    else if (area.right() < screen.right()) end = QPoint(area.right() + 1, area.bottom());
    else if (area.left() > screen.left()) end = QPoint(area.left() - 1, area.bottom());
  }
  return QRect(end, QSize(1, 1));
}

QRect chooseAnchor(const PopoverAnchor& anchor) {
  // An XEmbed tray measured the icon: that is where it is.
  if (anchor.item && isMeasuredGeometry(*anchor.item) &&
      (anchor.screen.isEmpty() || anchor.screen.contains(anchor.item->center())))
    return *anchor.item;
  // The pointer tells of the item only when the user opened the popover
  // there.
  const std::optional<QPoint> cursor = anchor.openedAtItem ? anchor.cursor : std::nullopt;
  // The pointer on a panel is where the click was; a reported point may be
  // local to the host's widget and still look like one on the panel (a top
  // bar's widget at its left end).
  if (cursor && isOnPanelStrip(*cursor, anchor)) return QRect(*cursor, QSize(1, 1));
  if (anchor.item && isOnPanelStrip(anchor.item->center(), anchor)) return *anchor.item;
  if (cursor) return underPointer(*cursor, anchor);
  if (!anchor.item) return hostItemsEnd(anchor);
  // A corner stands for a panel we could not see: open from just outside it,
  // so the popover meets the work area's edge.
  const QRect& area = anchor.available;
  QPoint corner = nearestCorner(anchor.item->center(), area);
  corner.ry() += corner.y() == area.top() ? -1 : 1;
  return QRect(corner, QSize(1, 1));
}

PopoverEdge chooseEdge(const QRect& anchorRect, const PopoverAnchor& anchor) {
  const QPoint centre = anchorRect.center();
  const QRect& area = anchor.available;
  const bool besideHorizontally = centre.x() < area.left() || centre.x() > area.right();
  const bool besideVertically = centre.y() < area.top() || centre.y() > area.bottom();
  if (besideHorizontally && !besideVertically)
    return centre.x() < area.left() ? PopoverEdge::RightOfLeft : PopoverEdge::LeftOfRight;
  const QRect& screen = anchor.screen.isEmpty() ? area : anchor.screen;
  return centre.y() < screen.center().y() ? PopoverEdge::Below : PopoverEdge::Above;
}

}  // namespace

bool isOnPanelStrip(QPoint point, const PopoverAnchor& anchor) {
  if (anchor.available.contains(point)) return false;
  return anchor.screen.isEmpty() || anchor.screen.contains(point);
}

PopoverPlacement placePopover(const PopoverAnchor& anchor, QSize popoverSize) {
  PopoverPlacement placement;
  placement.anchor = chooseAnchor(anchor);
  placement.edge = chooseEdge(placement.anchor, anchor);

  const QRect& a = placement.anchor;
  const int width = popoverSize.width();
  const int height = popoverSize.height();
  QPoint origin;
  switch (placement.edge) {
    case PopoverEdge::Below: origin = QPoint(a.center().x() - width / 2, a.bottom() + 1); break;
    case PopoverEdge::Above: origin = QPoint(a.center().x() - width / 2, a.top() - height); break;
    case PopoverEdge::RightOfLeft: origin = QPoint(a.right() + 1, a.center().y() - height / 2); break;
    case PopoverEdge::LeftOfRight: origin = QPoint(a.left() - width, a.center().y() - height / 2); break;
  }
  const QRect& area = anchor.available;
  placement.origin = QPoint(clampInto(origin.x(), area.left(), area.width(), width),
                            clampInto(origin.y(), area.top(), area.height(), height));
  return placement;
}

QPoint popoverOrigin(const PopoverAnchor& anchor, QSize popoverSize) {
  return placePopover(anchor, popoverSize).origin;
}

}  // namespace tokvane
