/*
 * Keeps a plain-text label's WindowText and Text colours at its DynamicColor, resolving it anew
 * when constructed, on setColour and on every palette change.
 */
#include "TokvaneQt/Controls/TextLabel.hpp"

#include <QEvent>

namespace tokvane {

TextLabel::TextLabel(const QFont& font, DynamicColor colour, QWidget* parent) : QLabel(parent), colour_(colour) {
  setTextFormat(Qt::PlainText);
  setFont(font);
  applyColour();
}

TextLabel::TextLabel(const QString& text, const QFont& font, DynamicColor colour, QWidget* parent)
    : TextLabel(font, colour, parent) {
  setPlainText(text);
}

void TextLabel::setPlainText(const QString& text) {
  if (text != this->text()) setText(text);
}

void TextLabel::setColour(DynamicColor colour) {
  if (colour == colour_) return;
  colour_ = colour;
  applyColour();
}

void TextLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) applyColour();
}

void TextLabel::applyColour() {
  const QColor colour = colour_.resolve(palette());
  // Returning when both colours already match keeps setPalette, whose PaletteChange comes back
  // through changeEvent, from being called again once the colour is in place.
  if (palette().color(QPalette::WindowText) == colour && palette().color(QPalette::Text) == colour) return;
  QPalette p = palette();
  p.setColor(QPalette::WindowText, colour);
  p.setColor(QPalette::Text, colour);
  setPalette(p);
}

}  // namespace tokvane
