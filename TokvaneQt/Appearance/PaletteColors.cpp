/*
 * Turns the chosen colours into a QPalette for one appearance. Each role is set for every colour
 * group; afterwards the three text roles get their own colour in the disabled group.
 */
#include "TokvaneQt/Appearance/PaletteColors.hpp"

namespace tokvane {

QPalette PaletteColors::palette() const {
  QPalette palette;
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  palette.setColor(QPalette::AlternateBase, window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, button);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Highlight, highlight);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, placeholder);
  // Must come after the assignments above, which set all groups and would otherwise overwrite the
  // disabled text colour.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(QPalette::Disabled, role, disabledText);
  }
  return palette;
}

}  // namespace tokvane
