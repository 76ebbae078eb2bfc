#pragma once

#include <optional>

#include <QPoint>
#include <QRect>

namespace tokvane {

// Where the status item is, as far as the tray lets us know, and the screen it
// is on. Tray hosts differ: an XEmbed tray reports the icon's real geometry,
// a StatusNotifierItem host only sends the point of `Activate(x, y)` (which may
// be on the panel, at the panel's edge, or local to the host's own widget),
// and some hosts send nothing at all.
struct PopoverAnchor {
  // The item's geometry in global coordinates. A point reported by
  // `Activate(x, y)` is kept as a 1x1 rectangle at that point.
  std::optional<QRect> item;
  // The pointer's global position when the click arrived, if the platform
  // knows it (QCursor::pos() on X11; under XWayland the last place the
  // pointer crossed an X window, which sway's place replaces).
  std::optional<QPoint> cursor;
  // The whole screen, and the part of it that panels leave free.
  QRect screen;
  QRect available;
  // Whether the user opened the popover at the item (its click, an entry
  // of its menu): only then is the pointer near the item. Opened from
  // elsewhere (a notification, `tokvane open`, a second launch) the pointer
  // says nothing of where the item is.
  bool openedAtItem = true;

  static PopoverAnchor atPoint(QPoint point, QRect screen, QRect available) {
    return PopoverAnchor{QRect(point, QSize(1, 1)), std::nullopt, screen, available};
  }

  bool operator==(const PopoverAnchor&) const = default;
};

}  // namespace tokvane
