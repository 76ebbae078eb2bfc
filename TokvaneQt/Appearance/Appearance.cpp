#include "TokvaneQt/Appearance/Appearance.hpp"

#include "TokvaneQt/Appearance/PaletteColors.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

Appearance appearanceOf(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QPalette paletteFor(Appearance appearance) {
  auto c = [appearance](const DynamicColor& color) { return color.resolve(appearance); };
  const QColor window = c(SystemColors::windowBackground());
  // Text colours are opaque in a Qt palette: the label's translucency over
  // the window colour.
  auto over = [](QColor top, QColor bottom) {
    float a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
  };
  const QColor secondary = over(c(SystemColors::secondaryLabel()), window);
  PaletteColors colors;
  colors.window = window;
  colors.base = c(SystemColors::controlBackground());
  colors.text = over(c(SystemColors::label()), window);
  colors.button = appearance == Appearance::dark ? QColor(80, 80, 80) : QColor(255, 255, 255);
  colors.highlight = c(SystemColors::accent());
  colors.placeholder = secondary;
  colors.disabledText = secondary;

  QPalette palette = colors.palette();
  palette.setColor(QPalette::BrightText, Qt::white);
  palette.setColor(QPalette::Link, colors.highlight);
  palette.setColor(QPalette::ToolTipBase, colors.base);
  palette.setColor(QPalette::ToolTipText, colors.text);
  palette.setColor(QPalette::Mid, over(c(SystemColors::separator()), window));
  return palette;
}

}  // namespace tokvane
