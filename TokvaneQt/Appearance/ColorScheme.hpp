#pragma once

#include <QPalette>
#include <cstdint>
#include <optional>

#include "TokvaneQt/Appearance/Appearance.hpp"

namespace tokvane {

// The appearance the desktop's colour-scheme setting states (1 dark,
// 2 light); none for no preference, no portal, or a value we do not know.
std::optional<Appearance> colorSchemeAppearance(std::optional<uint32_t> scheme);

// The appearance the desktop asks for: the colour-scheme setting when it
// states one, else the lightness of the desktop's own palette.
Appearance appearanceForColorScheme(std::optional<uint32_t> scheme, const QPalette& desktopPalette);

}  // namespace tokvane
