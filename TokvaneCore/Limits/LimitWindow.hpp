#pragma once

#include <optional>
#include <string>

#include "TokvaneCore/Limits/LimitSource.hpp"

namespace tokvane {

// One rate-limit window of a provider.
struct LimitWindow {
  std::string id;
  std::string label;
  double usedFraction = 0;
  std::optional<double> duration;  // seconds
  std::optional<Date> resetsAt;
  LimitSource source;

  LimitWindow() = default;
  // Clamps usedFraction to 0...1 (NaN gives 0). Decoding keeps the stored value as is.
  LimitWindow(std::string id, std::string label, double usedFraction, std::optional<double> duration,
              std::optional<Date> resetsAt, LimitSource source);

  // The used percents a provider's answer or a tool's log may give: a little
  // outside 0...100 (an overrun, a rounding below zero) is a reading, which
  // the window clamps; beyond these bounds (1e308, -1e9), or not finite, it
  // is no limit at all, and the window is left out.
  static constexpr double minUsedPercent = -100;
  static constexpr double maxUsedPercent = 1000;
  static bool isPlausibleUsedPercent(double percent) {
    return percent >= minUsedPercent && percent <= maxUsedPercent;  // false for NaN
  }

  bool isReset(Date now) const { return resetsAt && *resetsAt <= now; }
  double effectiveUsedFraction(Date now) const { return isReset(now) ? 0 : usedFraction; }

  friend bool operator==(const LimitWindow&, const LimitWindow&) = default;

  JSON toJSON(DateCoding coding) const;
  static LimitWindow fromJSON(const JSON& json, DateCoding coding);
};

}  // namespace tokvane
