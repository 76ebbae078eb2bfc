#pragma once

#include <functional>
#include <string>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Limits/LimitWindow.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneEngine/LimitAlerts/LimitAlertRule.hpp"
#include "TokvaneEngine/Runtime/DesktopNotifier.hpp"

namespace tokvane {

// What a limit notification says, as texts.
namespace LimitAlertText {

// A moment as the user's clock shows it: the time ("14:30", "2:30 PM"), and
// the day ("Mar 8") only when it is not the day of `now`, with its year
// ("Mar 8, 2027") when it is not in the year of `now`.
struct ClockText {
  std::string day;
  std::string time;
  friend bool operator==(const ClockText&, const ClockText&) = default;
};
// Formats a moment for the user, given the present moment (the day is left
// out on the same local day); the interface hands in one that follows the
// user's locale and clock.
using ClockFormatter = std::function<ClockText(Date moment, Date now)>;

// The window's limit as a sentence names it, from its length: "5-hour",
// "90-minute", "daily", "weekly", "30-day"; from its label when the length
// is unknown or odd ("session"). A label's scope after " · " follows it:
// "Weekly · Opus" over seven days gives "weekly Opus".
std::string limitName(const LimitWindow& window);

// "Claude: 12% of the 5-hour limit left" (the share as the limit bar shows
// it); "Claude: 5-hour limit reached".
std::string summary(const LimitAlert& alert, Date now);

// A span in whole units, truncated, as a sentence says it: "1 h 20 min",
// "2 h", "45 min", "3 d 2 h", "less than 1 min" (and for no number); at most 9999 days.
std::string timeLeft(double seconds);

// "Resets at 14:30 (in 1 h 20 min)", "Resets on Mar 8 at 14:30 (in 3 d 2 h)";
// empty when the window gives no reset time ahead.
std::string body(const LimitAlert& alert, Date now, const ClockFormatter& clock);

// One tag per provider and window: the notifications of one window replace
// each other.
std::string tag(ProviderID provider, const std::string& windowID);

// The whole notification: tag, summary, body, urgency normal when low,
// critical when reached.
DesktopNotification notification(const LimitAlert& alert, Date now, const ClockFormatter& clock);

}  // namespace LimitAlertText

}  // namespace tokvane
