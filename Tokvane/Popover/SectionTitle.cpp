/*
 * A text label preset with the 13 px demi-bold system font in the label colour, showing plain
 * text.
 */
#include "Tokvane/Popover/SectionTitle.hpp"

#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

SectionTitle::SectionTitle(const QString& text, QWidget* parent)
    : TextLabel(Fonts::system(13, QFont::DemiBold), SystemColors::label(), parent) {
  setPlainText(text);
}

}  // namespace tokvane
