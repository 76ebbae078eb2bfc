#pragma once

#include <QColor>

#include "TokvaneQt/Appearance/DynamicColor.hpp"

namespace tokvane {

// The shared colours of the limit views (cards, bars, pills, markers).
namespace LimitColors {

// The limit card's background and 1-pixel border.
DynamicColor cardFill();
DynamicColor cardBorder();
// The reset pill inside the bar, and the time-left marker.
DynamicColor resetPillFill();
DynamicColor timeMarker();

}  // namespace LimitColors

}  // namespace tokvane
