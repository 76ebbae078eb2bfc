#include "TokvaneEngine/LimitAlerts/LimitAlertRule.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "TokvaneCore/Presentation/LimitBarModel.hpp"

namespace tokvane {

std::string_view rawValue(LimitAlertLevel level) {
  switch (level) {
    case LimitAlertLevel::low: return "low";
    case LimitAlertLevel::reached: return "reached";
  }
  return "low";
}

std::optional<LimitAlertLevel> limitAlertLevelFromRawValue(std::string_view raw) {
  if (raw == "low") return LimitAlertLevel::low;
  if (raw == "reached") return LimitAlertLevel::reached;
  return std::nullopt;
}

namespace LimitAlertRule {

namespace {

// Numbers that say how the window stands now: not stale, and taken within
// freshFor of now (either way: a time far ahead of the clock is no more
// current than one far behind it).
bool isFresh(const ProviderLimits& limits, const LimitWindow& window, Date now) {
  if (window.source.isStale()) return false;
  const Date asOf = window.source.kind == LimitSource::Kind::local ? window.source.asOf : limits.fetchedAt;
  return std::fabs(now - asOf) <= freshFor;
}

// The strongest level the window is at, none above the threshold. Counted
// from the fraction left as the status item's tint counts it, so the
// notification comes exactly when the tint turns.
std::optional<LimitAlertLevel> levelOf(const LimitWindow& window, double lowThreshold, Date now) {
  const double left = LimitBarModel(window, now).leftFraction;
  if (left <= 0) return LimitAlertLevel::reached;
  if (left <= lowThreshold) return LimitAlertLevel::low;
  return std::nullopt;
}

bool isAtLeast(const std::optional<LimitAlertLevel>& level, LimitAlertLevel wanted) {
  return level && (*level == LimitAlertLevel::reached || wanted == LimitAlertLevel::low);
}

// Whether a record still speaks for the window's current period: while the
// window names the record's reset time, yes; once that time has passed and
// the window names another, no. Before it, a window that names another
// reset time and has fallen below the record's level has reset early (a
// window seen reset counts as nothing used), while one still at the level
// only had its reset time moved.
bool stands(const SentLimitAlert& record, const LimitWindow& window, const std::optional<LimitAlertLevel>& level,
            Date now) {
  if (!record.resetsAt) return isAtLeast(level, record.level);
  if (window.resetsAt && std::fabs(*window.resetsAt - *record.resetsAt) <= samePeriodWithin) return true;
  return now < *record.resetsAt && isAtLeast(level, record.level);
}

// A record of a window not looked at now: kept until its period is surely
// over.
bool standsUnseen(const SentLimitAlert& record, Date now) {
  return !record.resetsAt || now < *record.resetsAt + samePeriodWithin;
}

}  // namespace

Decision decide(const Input& input) {
  Decision decision;
  // Which records were weighed against a window looked at now.
  std::vector<bool> weighed(input.sent.size(), false);
  std::vector<bool> kept(input.sent.size(), false);
  std::vector<SentLimitAlert> added;

  std::set<ProviderID> seenProviders;
  for (const ProviderID provider : input.providers) {
    if (!seenProviders.insert(provider).second || input.restored.count(provider)) continue;
    const auto found = input.limits.find(provider);
    if (found == input.limits.end() || found->second.status != ProviderStatus::ok) continue;
    const ProviderLimits& limits = found->second;

    std::set<std::string> seenWindows;
    for (const LimitWindow& window : limits.windows) {
      // A provider names each window once; a repeat is not a second window.
      if (!seenWindows.insert(window.id).second) continue;
      if (!isFresh(limits, window, input.now)) continue;

      // A window seen reset is weighed too: nothing of it is used (its
      // period is over), so it tells nothing and ends what was told.
      const auto level = levelOf(window, input.lowThreshold, input.now);
      bool toldLow = false;
      bool toldReached = false;
      for (size_t i = 0; i < input.sent.size(); ++i) {
        const SentLimitAlert& record = input.sent[i];
        if (record.provider != provider || record.windowID != window.id) continue;
        weighed[i] = true;
        if (!stands(record, window, level, input.now)) continue;
        kept[i] = true;
        (record.level == LimitAlertLevel::reached ? toldReached : toldLow) = true;
      }
      if (!level || toldReached || (*level == LimitAlertLevel::low && toldLow)) continue;

      decision.alerts.push_back({provider, window, *level});
      if (*level == LimitAlertLevel::reached)
        added.push_back({provider, window.id, LimitAlertLevel::reached, window.resetsAt});
      if (!toldLow) added.push_back({provider, window.id, LimitAlertLevel::low, window.resetsAt});
    }
  }

  for (size_t i = 0; i < input.sent.size(); ++i) {
    if (weighed[i] ? kept[i] : standsUnseen(input.sent[i], input.now)) decision.sent.push_back(input.sent[i]);
  }
  decision.sent.insert(decision.sent.end(), std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
  return decision;
}

}  // namespace LimitAlertRule

}  // namespace tokvane
