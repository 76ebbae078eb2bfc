#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>
#include <optional>

namespace vuro {

// Where a floating panel goes, as pure functions of rectangles in Qt's global
// coordinates (y grows downwards, a rectangle's origin is its top-left
// corner). `visible` is always a screen's available geometry: the screen less
// its panels and docks.
namespace PanelPlacement {

// The gap between an anchor and a panel opened next to it.
constexpr qreal anchorGap = 12.0;

// The first placement on a screen: centred horizontally, the panel's centre
// 40 % of the way down the visible area (so 60 % of the way up from its
// bottom edge).
QPointF centredOrigin(const QRectF& visible, const QSizeF& size);

// Next to an anchor: below it with the gap; where that would reach below the
// visible area, above it with the gap. Then kept inside the visible area (a
// panel larger than the area keeps its right and top edges on the area's).
QPointF originNextTo(const QRectF& anchor, const QSizeF& size, const QRectF& visible);

// A stored frame fitted onto a screen: at least `minSize`, at most the
// visible area, moved back inside it.
QRectF clamp(const QRectF& frame, const QSizeF& minSize, const QRectF& visible);

// The key of a screen among stored frames: its name, "@", and its size in
// whole pixels ("Main@1512x982").
QString screenKey(const QString& name, const QSizeF& size);
// The full key of a stored frame: "<autosave>.<screen key>".
QString frameKey(const QString& autosaveKey, const QString& screenKey);

// A stored frame as read back: exactly four finite numbers x, y, width,
// height, the width and height above zero. Anything else (not a list, a
// text that is no number, a wrong count, NaN, infinity, an empty or negative
// size) is no stored frame.
std::optional<QRectF> storedFrame(const QVariant& value);
// The value a frame is stored as: the list [x, y, width, height].
QVariant storedValue(const QRectF& frame);

// The frame to restore on a screen, if any: the stored frame clamped into
// the visible area, or none when nothing valid is stored or the visible area
// cannot hold the panel's minimum size (then the default placement applies).
std::optional<QRectF> restoredFrame(const std::optional<QRectF>& stored, const QSizeF& minSize, const QRectF& visible);

}  // namespace PanelPlacement

}  // namespace vuro
