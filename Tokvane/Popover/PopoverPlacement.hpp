#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "Tokvane/Popover/PopoverAnchor.hpp"

namespace tokvane {

// Which way the popover opens from its anchor.
enum class PopoverEdge {
  Below,        // anchor in the upper half of the screen (a top panel)
  Above,        // anchor in the lower half (a bottom panel)
  RightOfLeft,  // beside a vertical panel on the left
  LeftOfRight,  // beside a vertical panel on the right
};

struct PopoverPlacement {
  // The rectangle the popover is opened from (the item, the pointer, or a
  // corner of the work area).
  QRect anchor;
  PopoverEdge edge = PopoverEdge::Below;
  // The popover's top-left corner, clamped into the work area.
  QPoint origin;

  bool operator==(const PopoverPlacement&) const = default;
};

// True when the point lies on a panel strip: on the screen but outside the
// part of it that panels leave free.
bool isOnPanelStrip(QPoint point, const PopoverAnchor& anchor);

// Where a popover of this size opens for this anchor:
// - the anchor is the item's measured geometry (an XEmbed tray) if it is on
//   the screen; else the pointer if it is on a panel strip; else the
//   reported point if that is; else, with the pointer known, the panel edge
//   of the work area nearest to it, level with the pointer (the pointer
//   itself when no panel edge is known); else the work-area corner nearest
//   to the reported point; with nothing known, the end of a panel where
//   hosts keep their items (the right end of a top panel, else of a bottom
//   one, else the bottom end of a vertical one; the top right when no panel
//   is known); the pointer counts only when the popover was opened at the
//   item (`openedAtItem`), so one opened from elsewhere with the item's
//   place unknown opens at that end of a panel too;
// - it opens below an anchor in the upper half of the screen, above one in
//   the lower half, and beside an anchor left or right of the work area;
// - centred on the anchor along the panel, then clamped into the work area.
PopoverPlacement placePopover(const PopoverAnchor& anchor, QSize popoverSize);

// The popover's top-left corner (placePopover(...).origin).
QPoint popoverOrigin(const PopoverAnchor& anchor, QSize popoverSize);

}  // namespace tokvane
