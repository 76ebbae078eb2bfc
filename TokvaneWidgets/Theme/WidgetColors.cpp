#include "TokvaneWidgets/Theme/WidgetColors.hpp"

#include "TokvaneQt/Appearance/PaletteColors.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Logos/ProviderAccent.hpp"

namespace tokvane::widgets {

WidgetColors WidgetColors::of(Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  // A widget stands on the desktop, a shade off the controls' ground in the
  // dark, with a slightly stronger separator there.
  QColor darkSeparator(255, 255, 255);
  darkSeparator.setAlphaF(0.12f);
  return {dark ? QColor(30, 30, 32) : SystemColors::controlBackground().light,
          SystemColors::label().resolve(appearance), SystemColors::secondaryLabel().resolve(appearance),
          SystemColors::tertiaryLabel().resolve(appearance),
          // The badge's text: the orange taken darker on white until it reads.
          dark ? SystemColors::orange().dark : QColor(174, 101, 0),
          dark ? darkSeparator : SystemColors::separator().light, appearance};
}

QColor WidgetColors::accent(ProviderID provider) const { return accentColor(provider).resolve(appearance); }

QPalette WidgetColors::palette(Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  const WidgetColors colors = of(appearance);
  PaletteColors palette;
  palette.window = SystemColors::windowBackground().resolve(appearance);
  palette.base = SystemColors::controlBackground().resolve(appearance);
  palette.text = dark ? QColor(230, 230, 230) : QColor(30, 30, 30);
  palette.button = dark ? QColor(70, 70, 70) : QColor(250, 250, 250);
  palette.highlight = SystemColors::selectedContentBackground().resolve(appearance);
  palette.placeholder = colors.secondary;
  palette.disabledText = colors.tertiary;
  return palette.palette();
}

}  // namespace tokvane::widgets
