#pragma once

#include <QColor>

#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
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

// A provider's accent for the interface: its fixed colour, or the label
// colours for the primary and secondary roles.
DynamicColor accentColor(const AccentColor& accent);
DynamicColor accentColor(ProviderID provider);

}  // namespace tokvane
