/*
 * Draws a one-pixel line filled with the separator colour for the palette's appearance.
 */
#include "TokvaneQt/Controls/Divider.hpp"

#include <QPainter>

#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The colour is resolved at each paint, so a switch of appearance shows on the next repaint.
  painter.fillRect(rect(), SystemColors::separator().resolve(palette()));
}

}  // namespace tokvane
