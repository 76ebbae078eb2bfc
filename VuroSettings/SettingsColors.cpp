#include "VuroSettings/SettingsColors.hpp"

namespace vuro::SettingsColors {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor primary(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QColor secondary(const QPalette& palette) {
  // The placeholder colour is the muted text where the application sets it;
  // otherwise the text colour, muted.
  QColor placeholder = palette.color(QPalette::PlaceholderText);
  if (placeholder.isValid() && placeholder != primary(palette)) return placeholder;
  return withOpacity(primary(palette), 0.55);
}

QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

QColor sectionFill(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  return isDark(palette) ? window.lighter(135) : window.lighter(104).lighter(103);
}

QColor separator(const QPalette& palette) { return withOpacity(primary(palette), isDark(palette) ? 0.16 : 0.12); }

}  // namespace vuro::SettingsColors
