/*
 * Builds the status item's title from the preferences, each provider's limit windows, the
 * providers present and the time. make gets the tooltip from tooltipFor over the enabled
 * providers. It takes the severity from the lowest share left among the present providers'
 * tightest windows. It shows the pinned provider when present, else the first one present, and
 * takes the text from that provider's preferred window or, failing that, its tightest one.
 */
#include "Tokvane/StatusItem/StatusTitle.hpp"

#include <algorithm>

namespace tokvane {
namespace {

// A provider with no entry gives none, which tightest and chosen both read as having no window.
std::optional<ProviderLimits> limitsOf(const StatusTitle::Limits& limits, ProviderID id) {
  const auto found = limits.find(id);
  if (found == limits.end()) return std::nullopt;
  return found->second;
}

}  // namespace

std::optional<StatusTitle::Tightest> StatusTitle::tightest(const std::optional<ProviderLimits>& limits, Date now) {
  if (!limits || limits->windows.empty()) return std::nullopt;
  std::vector<const LimitWindow*> candidates;
  for (const LimitWindow& window : limits->windows) {
    // Windows already reset are passed over, so a reset session at 0.9 left does not hide a weekly
    // window at 0.3 left.
    if (!window.isReset(now)) candidates.push_back(&window);
  }
  // When every window has reset, all of them compete, so the item still shows a number.
  if (candidates.empty()) {
    for (const LimitWindow& window : limits->windows) candidates.push_back(&window);
  }
  std::optional<Tightest> best;
  for (const LimitWindow* window : candidates) {
    Tightest candidate{window->label, LimitBarModel(*window, now)};
    // The strict "<" keeps the first of equals: fractions 0.4, 0.2, 0.2 pick the second window.
    if (!best || candidate.bar.leftFraction < best->bar.leftFraction) best = std::move(candidate);
  }
  return best;
}

std::optional<StatusTitle::Tightest> StatusTitle::chosen(const std::optional<ProviderLimits>& limits,
                                                         const std::optional<std::string>& id, Date now) {
  // With no preferred id, make falls back to tightest.
  if (!id || !limits) return std::nullopt;
  for (const LimitWindow& window : limits->windows) {
    if (window.id == *id) return Tightest{window.label, LimitBarModel(window, now)};
  }
  return std::nullopt;
}

std::string StatusTitle::tooltipFor(const std::vector<ProviderID>& providers, const Limits& limits, Date now) {
  std::string text;
  for (ProviderID id : providers) {
    const std::optional<Tightest> window = tightest(limitsOf(limits, id), now);
    if (!window) continue;
    std::string line =
        std::string(displayName(id)) + " · " + window->label + " " + window->bar.percentLeftText + " left";
    if (window->bar.resetText) {
      // Gives "resets now" rather than "resets in now".
      if (*window->bar.resetText == "now") line += " · resets now";
      else line += " · resets in " + *window->bar.resetText;
    }
    // Line feeds go only between lines, so there is none at the end.
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

StatusTitle StatusTitle::make(const Preferences& preferences, const Limits& limits,
                              const std::vector<ProviderID>& present, Date now) {
  // The tooltip covers every enabled provider, not only the present ones; the fallback keeps it
  // from being empty.
  std::string tip = tooltipFor(preferences.enabledProviders(), limits, now);
  if (tip.empty()) tip = "Tokvane";

  // With nothing present, the item shows no text, the application's symbol and no tint.
  if (present.empty()) return StatusTitle{std::nullopt, std::nullopt, Severity::normal, tip};

  Severity severity = Severity::normal;
  if (preferences.tintEnabled()) {
    std::optional<double> lowest;
    for (ProviderID id : present) {
      if (const auto window = tightest(limitsOf(limits, id), now)) {
        if (!lowest || window->bar.leftFraction < *lowest) lowest = window->bar.leftFraction;
      }
    }
    if (lowest) {
      // Critical is tested first and both bounds are inclusive: with thresholds 0.1 and 0.25,
      // lowest 0.1 gives critical and 0.2 gives warning.
      if (*lowest <= preferences.criticalThreshold()) severity = Severity::critical;
      else if (*lowest <= preferences.warningThreshold()) severity = Severity::warning;
    }
  }

  const ProviderID pinned = preferences.pinnedProvider();
  const ProviderID shown =
      std::find(present.begin(), present.end(), pinned) != present.end() ? pinned : present.front();

  // The icon-only style drops the provider too, so the icon is the application's symbol, tinted by
  // severity.
  if (preferences.menuBarStyle() == MenuBarStyle::icon) return StatusTitle{std::nullopt, std::nullopt, severity, tip};

  const std::optional<ProviderLimits> shownLimits = limitsOf(limits, shown);
  std::optional<Tightest> window = chosen(shownLimits, preferences.menuBarWindow(shown), now);
  if (!window) window = tightest(shownLimits, now);

  std::string text;
  if (!window) {
    text = noLimitText;
  } else {
    text = window->bar.percentLeftText;
    // For example "58%" becomes "58% · 2h 14m".
    if (preferences.showResetTime() && window->bar.resetText) text += " · " + *window->bar.resetText;
  }
  return StatusTitle{text, shown, severity, tip};
}

}  // namespace tokvane
