/*
 * Defines the limit views' colours as light and dark pairs. Each pair is built once in a
 * function-local static and returned by value.
 */
#include "Tokvane/Usage/LimitColors.hpp"

#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

namespace {

// Makes a grey with equal red, green and blue: white 0 is black and 1 is white, at the given
// alpha.
QColor grey(double white, double alpha) {
  const auto w = static_cast<float>(white);
  return QColor::fromRgbF(w, w, w, static_cast<float>(alpha));
}

}  // namespace

namespace LimitColors {

DynamicColor cardFill() {
  static const DynamicColor color{grey(0.0, 0.025), grey(1.0, 0.035)};
  return color;
}

DynamicColor cardBorder() {
  static const DynamicColor color{grey(0.0, 0.08), grey(1.0, 0.08)};
  return color;
}

DynamicColor resetPillFill() {
  static const DynamicColor color{grey(1.0, 1.0), grey(0.07, 1.0)};
  return color;
}

DynamicColor timeMarker() {
  // In the dark appearance the marker is plain white; in the light one it takes the label colour's
  // light value.
  static const DynamicColor color{SystemColors::label().light, QColor(Qt::white)};
  return color;
}

}  // namespace LimitColors

}  // namespace tokvane
