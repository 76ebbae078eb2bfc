/*
 * Builds a Qt palette for an appearance by resolving each system colour for it and filling the
 * palette's roles, and reads an appearance back from a palette's darkness.
 */
#include "TokvaneQt/Appearance/Appearance.hpp"

#include "TokvaneQt/Appearance/Contrast.hpp"
#include "TokvaneQt/Appearance/PaletteColors.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "VuroDesktop/PaletteTone.hpp"

namespace tokvane {

Appearance appearanceOf(const QPalette& palette) {
  return vuro::PaletteTone::isDark(palette) ? Appearance::dark : Appearance::light;
}

QPalette paletteFor(Appearance appearance) {
  // Resolves a dynamic system colour for the requested appearance.
  auto c = [appearance](const DynamicColor& color) { return color.resolve(appearance); };
  const QColor window = c(SystemColors::windowBackground());
  // Text colours are opaque in a Qt palette: the label's translucency over
  // the window colour.
  using Contrast::over;
  // Blended once and used for both placeholder and disabled text.
  const QColor secondary = over(c(SystemColors::secondaryLabel()), window);
  PaletteColors colors;
  colors.window = window;
  colors.base = c(SystemColors::controlBackground());
  colors.text = over(c(SystemColors::label()), window);
  // The button colour is fixed (grey 80 when dark, white when light) rather than taken from the
  // system colours.
  colors.button = appearance == Appearance::dark ? QColor(80, 80, 80) : QColor(255, 255, 255);
  colors.highlight = c(SystemColors::selectedContentBackground());
  colors.placeholder = secondary;
  colors.disabledText = secondary;

  // The roles below are set after colors.palette(), so they override whatever it set for them.
  QPalette palette = colors.palette();
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Link, c(SystemColors::link()));
  palette.setColor(QPalette::ToolTipBase, colors.base);
  palette.setColor(QPalette::ToolTipText, colors.text);
  // The separator is blended over the window, like the text colours, to get an opaque Mid.
  palette.setColor(QPalette::Mid, over(c(SystemColors::separator()), window));
  return palette;
}

}  // namespace tokvane
