#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace tokvane::widgets {

// Where a new widget goes: the first spot, in columns from the work area's
// top right corner downwards (16 px from the edges and between widgets),
// that overlaps none of the placed widgets and none of the other programs'
// `windows`, since a widget stays below every window and would be hidden
// behind one; failing that, the first spot clear of the widgets alone; the
// top right corner itself when every spot is taken.
QPoint placeNewWidget(const std::vector<QRect>& placed, const QRect& workArea, QSize size,
                      const std::vector<QRect>& windows = {});

// Where a stored widget shows on the screens there are now: where it was
// when it lies wholly inside one of the `workAreas`; otherwise moved the
// shortest way into the area it overlaps most (the nearest one when it
// overlaps none), its top left corner inside when it is larger than the
// area. Without any area it stays.
QPoint bringOnScreen(const QRect& widget, const std::vector<QRect>& workAreas);

}  // namespace tokvane::widgets
