/*
 * Builds the status item's title. make takes the tooltip from the enabled providers and the tint
 * from the window with the least left among all present providers. The text comes from the pinned
 * provider, or the first present one, using its configured window or else its tightest. tightest
 * and chosen both go through picked, which builds each window's LimitBarModel at the same now, so
 * the text, the percent and the tint agree on that moment.
 */
#include "TokvaneCore/Presentation/StatusTitle.hpp"

#include <algorithm>

namespace tokvane {
namespace {

std::optional<ProviderLimits> limitsOf(const StatusTitle::Limits& limits, ProviderID id) {
  const auto found = limits.find(id);
  if (found == limits.end()) return std::nullopt;
  // Returns a copy, so the caller never refers into the map.
  return found->second;
}

StatusTitle::Tightest picked(const LimitWindow& window, Date now) {
  return StatusTitle::Tightest{window.label, LimitBarModel(window, now), window.source.isStale()};
}

}  // namespace

std::optional<AccentColor> severityTint(Severity severity) {
  switch (severity) {
    case Severity::normal: return std::nullopt;
    case Severity::warning: return AccentColor::rgb(242 / 255.0, 140 / 255.0, 0);
    case Severity::critical: return AccentColor::rgb(229 / 255.0, 53 / 255.0, 43 / 255.0);
  }
  return std::nullopt;
}

std::optional<std::string> StatusTitle::Settings::menuBarWindow(ProviderID provider) const {
  // Keys are provider raw values; no entry gives none, and make then falls back to the tightest
  // window.
  const auto found = menuBarWindows.find(std::string(rawValue(provider)));
  if (found == menuBarWindows.end()) return std::nullopt;
  return found->second;
}

std::optional<StatusTitle::Tightest> StatusTitle::tightest(const std::optional<ProviderLimits>& limits, Date now) {
  if (!limits || limits->windows.empty()) return std::nullopt;
  std::vector<const LimitWindow*> candidates;
  for (const LimitWindow& window : limits->windows) {
    // A reset window shows 1 left, so windows not yet reset come first.
    if (!window.isReset(now)) candidates.push_back(&window);
  }
  if (candidates.empty()) {
    // When every window has reset, all of them are candidates; every bar then shows 1, and the
    // first window wins.
    for (const LimitWindow& window : limits->windows) candidates.push_back(&window);
  }
  std::optional<Tightest> best;
  for (const LimitWindow* window : candidates) {
    Tightest candidate = picked(*window, now);
    // The strict comparison keeps the first of equals: with 0.3, 0.2 and 0.2 left, the second
    // window is picked.
    if (!best || candidate.bar.leftFraction < best->bar.leftFraction) best = std::move(candidate);
  }
  return best;
}

std::optional<StatusTitle::Tightest> StatusTitle::chosen(const std::optional<ProviderLimits>& limits,
                                                         const std::optional<std::string>& id, Date now) {
  if (!id || !limits) return std::nullopt;
  for (const LimitWindow& window : limits->windows) {
    if (window.id == *id) return picked(window, now);
  }
  return std::nullopt;
}

std::string StatusTitle::tooltipFor(const std::vector<ProviderID>& providers, const Limits& limits, Date now) {
  std::string text;
  for (ProviderID id : providers) {
    // A provider missing from the map or without windows adds no line.
    const std::optional<Tightest> window = tightest(limitsOf(limits, id), now);
    if (!window) continue;
    std::string line =
        std::string(displayName(id)) + " · " + window->label + " " + window->bar.percentLeftText + " left";
    if (window->bar.resetText) {
      if (*window->bar.resetText == "now") line += " · resets now";
      else line += " · resets in " + *window->bar.resetText;
    }
    if (!text.empty()) text += "\n";
    text += line;
  }
  return text;
}

StatusTitle StatusTitle::make(const Settings& settings, const Limits& limits, const std::vector<ProviderID>& present,
                              Date now) {
  std::string tip = tooltipFor(settings.enabledProviders, limits, now);
  if (tip.empty()) tip = "Tokvane";

  // With no present provider only the icon shows, but the tooltip is still built from the enabled
  // providers.
  if (present.empty()) return StatusTitle{std::nullopt, std::nullopt, Severity::normal, tip};

  Severity severity = Severity::normal;
  // Both thresholds include their bound: with 0.25 and 0.1, a lowest of 0.25 warns, 0.08 is
  // critical and 0.3 stays normal.
  if (settings.tintEnabled) {
    std::optional<double> lowest;
    for (ProviderID id : present) {
      if (const auto window = tightest(limitsOf(limits, id), now)) {
        if (!lowest || window->bar.leftFraction < *lowest) lowest = window->bar.leftFraction;
      }
    }
    if (lowest) {
      if (*lowest <= settings.criticalThreshold) severity = Severity::critical;
      else if (*lowest <= settings.warningThreshold) severity = Severity::warning;
    }
  }

  const ProviderID pinned = settings.pinnedProvider;
  // present is not empty here, so front() is valid.
  const ProviderID shown =
      std::find(present.begin(), present.end(), pinned) != present.end() ? pinned : present.front();

  // The icon-only style still carries the tint and the tooltip.
  if (!settings.showsLimit) return StatusTitle{std::nullopt, std::nullopt, severity, tip};

  const std::optional<ProviderLimits> shownLimits = limitsOf(limits, shown);
  std::optional<Tightest> window = chosen(shownLimits, settings.menuBarWindow(shown), now);
  // Used when the provider has no configured window or its id matches no window.
  if (!window) window = tightest(shownLimits, now);

  if (!window) return StatusTitle{std::string(noLimitText), shown, severity, tip};
  std::string text = window->bar.percentLeftText;
  if (settings.showResetTime && window->bar.resetText) text += " · " + *window->bar.resetText;
  // percentLeft and lastKnown are set only on this path, where a window is shown.
  return StatusTitle{text, shown, severity, tip, window->bar.percentLeft, window->stale};
}

}  // namespace tokvane
