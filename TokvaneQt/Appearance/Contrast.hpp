#pragma once

#include <QColor>

namespace tokvane {

// How well a text reads on what it is drawn on, by the WCAG 2 measure: the
// ratio of the lighter colour's relative luminance to the darker one's,
// each plus 0.05, from 1 (the same) to 21 (black on white).
namespace Contrast {

// The least ratio for text: 4.5, or 3 for large text (18 pt and over, or
// 14 pt and over in bold).
inline constexpr double normalText = 4.5;
inline constexpr double largeText = 3.0;

// The ratio of `text` drawn on `surface`. A translucent text colour counts
// as it shows over the surface; the surface counts as opaque.
double ratio(QColor text, QColor surface);

// The opaque colour `top` shows as when laid over the opaque `bottom`
// (a translucent fill over the surface beneath it).
QColor over(QColor top, QColor bottom);

}  // namespace Contrast

}  // namespace tokvane
