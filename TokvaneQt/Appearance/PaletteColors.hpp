#pragma once

#include <QColor>
#include <QPalette>

namespace tokvane {

// The colours a program's Qt palette is made of, in one appearance: the
// window and the controls' ground, the text on both, the buttons, the
// selection, and the muted text of placeholders and of disabled controls.
// Each program picks its own; roles not named here keep Qt's.
struct PaletteColors {
  QColor window;
  QColor base;
  QColor text;  // window text, text and button text
  QColor button;
  QColor highlight;  // white text on it
  QColor placeholder;
  QColor disabledText;

  QPalette palette() const;
};

}  // namespace tokvane
