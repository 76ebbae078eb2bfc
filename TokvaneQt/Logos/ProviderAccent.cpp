/*
 * Turns a core accent description into a light and dark colour pair. The role picks the system
 * label colours, or one fixed RGB colour for both sides. The clamped opacity then scales each
 * side's alpha. The ProviderID overload looks up the provider's accent first.
 */
#include "TokvaneQt/Logos/ProviderAccent.hpp"

#include <algorithm>

#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

DynamicColor accentColor(const AccentColor& accent) {
  DynamicColor color;
  switch (accent.role) {
    case AccentColor::Role::primary: color = SystemColors::label(); break;
    case AccentColor::Role::secondary: color = SystemColors::secondaryLabel(); break;
    case AccentColor::Role::rgb:
      color = fixedColor(QColor::fromRgbF(static_cast<float>(accent.red), static_cast<float>(accent.green),
                                          static_cast<float>(accent.blue)));
      break;
  }
  const double opacity = std::clamp(accent.opacity, 0.0, 1.0);
  // Multiplies the existing alpha rather than replacing it: a side at alpha 0.8 with opacity 0.5
  // ends at 0.4. An opacity of 1 or more leaves both sides untouched.
  if (opacity < 1) {
    for (QColor* side : {&color.light, &color.dark}) side->setAlphaF(static_cast<float>(side->alphaF() * opacity));
  }
  return color;
}

DynamicColor accentColor(ProviderID provider) { return accentColor(accent(provider)); }

}  // namespace tokvane
