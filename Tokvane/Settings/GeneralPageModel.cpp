/*
 * Pure helpers behind the General page: which menu-bar rows a style uses, the texts of the style,
 * provider and limit pickers, title casing, percentages, and the mapping between threshold values
 * and integer slider positions. limitChoice builds the limit list with "Lowest left" first and the
 * reported windows next. When the stored window is not among them, it adds a trailing entry for
 * it, so a stored choice still has an entry to select.
 */
#include "Tokvane/Settings/GeneralPageModel.hpp"

#include <algorithm>
#include <cmath>

#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane::GeneralPageModel {

std::vector<MenuBarRow> menuBarRows(MenuBarStyle style) {
  // The icon style shows no provider figure, so only the style picker and the tint switch apply.
  if (style == MenuBarStyle::icon) return {MenuBarRow::style, MenuBarRow::tint};
  return {MenuBarRow::style, MenuBarRow::provider, MenuBarRow::limit, MenuBarRow::resetTime, MenuBarRow::tint};
}

std::vector<StyleOption> styleOptions() {
  return {{MenuBarStyle::icon, QStringLiteral("Icon only")},
          {MenuBarStyle::provider, QStringLiteral("Provider limit")}};
}

std::vector<ProviderOption> providerOptions(const std::vector<ProviderID>& order) {
  std::vector<ProviderOption> options;
  options.reserve(order.size());
  for (ProviderID provider : order) {
    const std::string_view name = displayName(provider);
    options.push_back({provider, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))});
  }
  return options;
}

LimitChoice limitChoice(const std::vector<LimitWindow>& windows, const std::optional<std::string>& stored) {
  LimitChoice choice;
  choice.options.reserve(windows.size() + 2);
  choice.options.push_back({QStringLiteral("Lowest left"), std::nullopt});
  for (const LimitWindow& window : windows) {
    // The selected == 0 test keeps the first match when two windows share an id. The size before
    // the push is the window's index, so the first window sits at 1.
    if (stored && window.id == *stored && choice.selected == 0)
      choice.selected = static_cast<int>(choice.options.size());
    choice.options.push_back({QString::fromStdString(window.label), window.id});
  }
  // A stored id that is not reported gets its own entry, so it stays selectable; for example
  // "weekly" becomes "Weekly (not reported now)".
  if (stored && choice.selected == 0) {
    choice.selected = static_cast<int>(choice.options.size());
    choice.options.push_back({titleCased(*stored) + QStringLiteral(" (not reported now)"), *stored});
  }
  return choice;
}

QString titleCased(const std::string& text) {
  QString result = QString::fromStdString(text);
  bool wordStart = true;
  for (QChar& c : result) {
    // Any whitespace starts a new word, so "five HOUR" becomes "Five Hour".
    if (c.isSpace()) {
      wordStart = true;
      continue;
    }
    c = wordStart ? c.toUpper() : c.toLower();
    wordStart = false;
  }
  return result;
}

QString percentText(double value) {
  if (!std::isfinite(value)) return QStringLiteral("\u2014");
  // lround rounds halves away from zero: 0.125 gives 12.5, shown as "13%".
  return QString::number(std::lround(value * 100)) + QLatin1Char('%');
}

int SliderRange::maximumPosition() const { return static_cast<int>(std::lround((upper - lower) / step)); }

int sliderPosition(double value, const SliderRange& range) {
  if (!std::isfinite(value)) return 0;
  // Rounds to the nearest step and clamps to the ends. With lower 0.1 and step 0.05, the value
  // 0.27 is 3.4 steps and lands on position 3.
  const double steps = std::round((value - range.lower) / range.step);
  return static_cast<int>(std::clamp(steps, 0.0, static_cast<double>(range.maximumPosition())));
}

double sliderValue(int position, const SliderRange& range) {
  const int bounded = std::clamp(position, 0, range.maximumPosition());
  // Rounding to two decimals drops the floating error of lower + n·step; position 3 with lower 0.1
  // and step 0.05 gives 0.25.
  return std::round((range.lower + bounded * range.step) * 100) / 100;
}

}  // namespace tokvane::GeneralPageModel
