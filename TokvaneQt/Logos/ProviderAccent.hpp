#pragma once

#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneQt/Appearance/DynamicColor.hpp"

namespace tokvane {

// A provider's accent in both appearances: its fixed colour, or the label
// colours for the primary and secondary roles, at the accent's opacity
// (clamped to 0...1).
DynamicColor accentColor(const AccentColor& accent);
DynamicColor accentColor(ProviderID provider);

}  // namespace tokvane
