/*
 * Maps the desktop colour-scheme number to an appearance and, when it states none, falls back to
 * the darkness of the desktop palette.
 */
#include "TokvaneQt/Appearance/ColorScheme.hpp"

namespace tokvane {

std::optional<Appearance> colorSchemeAppearance(std::optional<uint32_t> scheme) {
  if (scheme == 1u) return Appearance::dark;
  if (scheme == 2u) return Appearance::light;
  return std::nullopt;
}

Appearance appearanceForColorScheme(std::optional<uint32_t> scheme, const QPalette& desktopPalette) {
  // value_or evaluates appearanceOf even when the scheme decides.
  return colorSchemeAppearance(scheme).value_or(appearanceOf(desktopPalette));
}

}  // namespace tokvane
