/*
 * Computes the WCAG contrast ratio of a text colour on a surface. The surface is made opaque and
 * the text is blended over it with `over`. Each colour's relative luminance then comes from its
 * sRGB channels, linearised and weighted by how much each adds to perceived brightness.
 */
#include "TokvaneQt/Appearance/Contrast.hpp"

#include <algorithm>
#include <cmath>

namespace tokvane::Contrast {

namespace {

// One sRGB channel (0 to 1) in linear light.
double linear(double channel) {
  // Undoes the sRGB transfer curve: a straight line below the 0.04045 knee and a 2.4 power above
  // it, so 0.5 gives about 0.214.
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(double red, double green, double blue) {
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

}  // namespace

double ratio(QColor text, QColor surface) {
  QColor ground = surface.toRgb();
  ground.setAlphaF(1);
  const QColor ink = over(text, ground);
  const double back = luminance(ground.redF(), ground.greenF(), ground.blueF());
  const double front = luminance(ink.redF(), ink.greenF(), ink.blueF());
  // Lighter over darker, with 0.05 added to each: white on black gives 1.05 / 0.05 = 21, and equal
  // colours give 1.
  return (std::max(front, back) + 0.05) / (std::min(front, back) + 0.05);
}

QColor over(QColor top, QColor bottom) {
  const QColor a = top.toRgb();
  const QColor b = bottom.toRgb();
  const float alpha = a.alphaF();
  // Straight alpha blending per channel, giving an opaque result that ignores the bottom's own
  // alpha: black at alpha 0.5 over white gives mid grey (0.5, 0.5, 0.5).
  auto mix = [alpha](float upper, float lower) { return upper * alpha + lower * (1 - alpha); };
  return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()));
}

}  // namespace tokvane::Contrast
