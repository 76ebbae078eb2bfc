#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Limits/LimitWindow.hpp"
#include "TokvaneCore/Limits/ProviderLimits.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane {

// How far a limit window has run down: to the low threshold (the level that
// tints the status item as a warning), or out.
enum class LimitAlertLevel { low, reached };

std::string_view rawValue(LimitAlertLevel level);
std::optional<LimitAlertLevel> limitAlertLevelFromRawValue(std::string_view raw);

// A notification already sent: for which window, at which level, in the
// reset period that ends at `resetsAt` (none when the window gave no reset
// time). Kept across restarts, so a period is told of each level once.
struct SentLimitAlert {
  ProviderID provider = ProviderID::claude;
  std::string windowID;
  LimitAlertLevel level = LimitAlertLevel::low;
  std::optional<Date> resetsAt;

  friend bool operator==(const SentLimitAlert&, const SentLimitAlert&) = default;
};

// A notification to send: the window as it is now and the level it reached.
struct LimitAlert {
  ProviderID provider = ProviderID::claude;
  LimitWindow window;
  LimitAlertLevel level = LimitAlertLevel::low;

  friend bool operator==(const LimitAlert&, const LimitAlert&) = default;
};

// When a limit window runs low or out, and what is remembered of it.
namespace LimitAlertRule {

// What the rule is given: every provider's limits as the model holds them,
// the providers that count (the enabled ones found on this machine, in the
// user's order), those of them whose limits are still the ones restored from
// the ledger at the start (never news, however recent: this run has not read
// or fetched them), the fraction left at or below which a window is low, what
// was sent before and the time.
struct Input {
  std::map<ProviderID, ProviderLimits> limits;
  std::vector<ProviderID> providers;
  std::set<ProviderID> restored;
  double lowThreshold = 0.25;
  std::vector<SentLimitAlert> sent;
  Date now;
};

struct Decision {
  // In the providers' order, then the windows' order; at most one per window.
  std::vector<LimitAlert> alerts;
  // What is remembered afterwards: the earlier records that still stand and
  // one per level each alert stands for.
  std::vector<SentLimitAlert> sent;

  friend bool operator==(const Decision&, const Decision&) = default;
};

// Limits older than this (by their fetch time, or a log's time for windows
// read from a log) are not news.
inline constexpr double freshFor = 600;
// Two reset times this close apart name the same period: a provider's reset
// time wobbles by a few seconds from one answer to the next, while a new
// period of any window ends hours later.
inline constexpr double samePeriodWithin = 600;

// Only windows of the given providers, not restored, whose status is ok and
// whose numbers are fresh (live, or from a log, within freshFor; never stale ones) are
// looked at. Such a window is reached when nothing is left, low when what is
// left is at or below the threshold (as the tint counts it), neither once it
// has reset; one not told of that level (or of a stronger one) in its
// current period gets an alert of the strongest level it is at, and a
// reached alert also counts for the low level. A record stands until its
// period is over: while the window names that reset time (within
// samePeriodWithin), and before that time while the window stays at the
// record's level (a window that names another reset time and is seen below
// the level, or seen reset, has reset early); a record without a reset
// time, until the window is seen above its level again. Records of windows
// not looked at now stay until their reset time has passed.
Decision decide(const Input& input);

}  // namespace LimitAlertRule

}  // namespace tokvane
