#include "VuroSettings/SettingsColors.hpp"

#include "VuroDesktop/PaletteTone.hpp"

namespace vuro::SettingsColors {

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
  // A step towards white from the window: a little in the dark, most of the
  // way in the light; a window already white gets a faint gray instead.
  const QColor window = palette.color(QPalette::Window);
  auto towardsWhite = [&window](qreal share) {
    auto channel = [share](int value) { return value + qRound((255 - value) * share); };
    return QColor(channel(window.red()), channel(window.green()), channel(window.blue()));
  };
  if (PaletteTone::isDark(palette)) return towardsWhite(0.08);
  if (window.lightness() >= 250) return window.darker(104);
  return towardsWhite(0.7);
}

QColor separator(const QPalette& palette) {
  return withOpacity(primary(palette), PaletteTone::isDark(palette) ? 0.16 : 0.12);
}

}  // namespace vuro::SettingsColors
