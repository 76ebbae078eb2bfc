#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Limits/LimitWindow.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneEngine/Settings/PreferenceValues.hpp"

namespace tokvane {

// What the General settings page shows, as values: pure functions of the
// preferences and the model's limits, so the page only lays them out.
namespace GeneralPageModel {

// The rows of the "Menu bar" section, in order.
enum class MenuBarRow { style, provider, limit, resetTime, tint };

// The icon style shows the style picker and the tint switch; the provider
// style adds the provider, limit and reset-time rows between them.
std::vector<MenuBarRow> menuBarRows(MenuBarStyle style);

// One entry of the "Show in the menu bar" picker.
struct StyleOption {
  MenuBarStyle style;
  QString text;
  friend bool operator==(const StyleOption&, const StyleOption&) = default;
};
// "Icon only", "Provider limit".
std::vector<StyleOption> styleOptions();

// One entry of the "Provider" picker.
struct ProviderOption {
  ProviderID provider;
  QString text;
  friend bool operator==(const ProviderOption&, const ProviderOption&) = default;
};
// Every provider of the order, in that order, by its display name (disabled
// and undetected ones included).
std::vector<ProviderOption> providerOptions(const std::vector<ProviderID>& order);

// One entry of the "Limit" picker: the window id it stands for, none for
// "Lowest left".
struct LimitOption {
  QString text;
  std::optional<std::string> windowID;
  friend bool operator==(const LimitOption&, const LimitOption&) = default;
};
// The picker's entries and which of them is selected.
struct LimitChoice {
  std::vector<LimitOption> options;
  int selected = 0;
  friend bool operator==(const LimitChoice&, const LimitChoice&) = default;
};
// "Lowest left", then one entry per window (its label verbatim), then, when
// a stored id names none of the windows, that id title-cased with
// " (not reported now)", so the stored choice stays visible.
LimitChoice limitChoice(const std::vector<LimitWindow>& windows, const std::optional<std::string>& stored);

// Each whitespace-separated word with its first letter upper case and the
// rest lower case: "weekly" gives "Weekly", "SEVEN day" "Seven Day".
QString titleCased(const std::string& text);

// A threshold as a whole percent, rounded half away from zero: 0.25 "25%",
// 0.125 "13%", 0.9 "90%".
QString percentText(double value);

// A threshold slider's bounds, stepped every `step`.
struct SliderRange {
  double lower;
  double upper;
  double step;
  // The slider's last position (its first is 0).
  int maximumPosition() const;
  friend bool operator==(const SliderRange&, const SliderRange&) = default;
};
inline constexpr SliderRange warningRange{0.10, 0.50, 0.05};
inline constexpr SliderRange criticalRange{0.05, 0.45, 0.05};

// The position that shows `value`: the nearest step, a value outside the
// range at the range's nearer end (a value that is not finite at the start).
int sliderPosition(double value, const SliderRange& range);
// The value a position stands for, on the hundredths (0.15, not
// 0.15000000000000002); a position outside the slider at its nearer end.
double sliderValue(int position, const SliderRange& range);

}  // namespace GeneralPageModel

}  // namespace tokvane
