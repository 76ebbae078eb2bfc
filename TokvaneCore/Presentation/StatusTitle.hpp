#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Limits/ProviderLimits.hpp"
#include "TokvaneCore/Presentation/LimitBarModel.hpp"
#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane {

// How strongly the status item is tinted.
enum class Severity { normal, warning, critical };

// The tint of a warning and of a critical limit, as the status item draws
// its glyph and the command line colours a bar's block; none for normal.
std::optional<AccentColor> severityTint(Severity severity);

// What the status item shows at one moment: the text beside the icon, whose
// logo is the icon, the tint and the tooltip. A pure value: made from the
// settings, the model's limits and present providers and the time. The tray
// program's item and `tokvane status` both show what it says.
struct StatusTitle {
  // The text while the shown provider has no known limit (no login yet, or
  // API keys only).
  static constexpr std::string_view noLimitText = "—";

  // What the title reads of the user's settings (Preferences gives them).
  struct Settings {
    // The menu bar style: a provider's limit (true), or the icon alone.
    bool showsLimit = true;
    ProviderID pinnedProvider = ProviderID::claude;
    bool showResetTime = true;
    // Per provider raw value, the id of the window to show; a provider
    // without an entry shows its tightest window.
    std::map<std::string, std::string> menuBarWindows;
    double warningThreshold = 0.25;
    double criticalThreshold = 0.1;
    bool tintEnabled = true;
    // The enabled providers in the user's order (the tooltip's lines).
    std::vector<ProviderID> enabledProviders = {allProviders.begin(), allProviders.end()};

    std::optional<std::string> menuBarWindow(ProviderID provider) const;

    friend bool operator==(const Settings&, const Settings&) = default;
  };

  std::optional<std::string> text;     // none: icon only
  std::optional<ProviderID> provider;  // none: the application's own symbol
  Severity severity = Severity::normal;
  std::string tooltip = "Tokvane";  // never empty
  // The window the text shows: its percent left (as in the text) and
  // whether it is one kept from before its provider could not be reached.
  // None while the text shows no window.
  std::optional<int> percentLeft;
  bool lastKnown = false;

  // The window picked for one provider.
  struct Tightest {
    std::string label;
    LimitBarModel bar;
    bool stale = false;  // the window's numbers are the last known ones
  };

  using Limits = std::map<ProviderID, ProviderLimits>;

  // The title of a status item that has seen no data yet.
  static StatusTitle initial() { return StatusTitle{}; }

  static StatusTitle make(const Settings& settings, const Limits& limits, const std::vector<ProviderID>& present,
                          Date now);

  // The tooltip: one line per provider of the list with at least one window ("Claude ·
  // Session 58% left · resets in 2h 14m"), joined by line feeds; empty when
  // no provider has a window.
  static std::string tooltipFor(const std::vector<ProviderID>& providers, const Limits& limits, Date now);

  // The window with the least left among those not yet reset (all of them
  // when every one has reset); the first of equals wins.
  static std::optional<Tightest> tightest(const std::optional<ProviderLimits>& limits, Date now);
  // The first window with exactly this id, reset or not.
  static std::optional<Tightest> chosen(const std::optional<ProviderLimits>& limits,
                                        const std::optional<std::string>& id, Date now);

  friend bool operator==(const StatusTitle&, const StatusTitle&) = default;
};

}  // namespace tokvane
