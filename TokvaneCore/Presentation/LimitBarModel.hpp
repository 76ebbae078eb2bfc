#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Limits/LimitWindow.hpp"

namespace tokvane {

// Usage measured against the share of the window's time that has passed.
enum class Pace {
  under,  // used less than the time that has passed
  onPace,
  over,     // used faster than the time that has passed
  unknown,  // no time reference
};

std::string_view caseName(Pace pace);

// One limit window as a bar at one moment: the share left, the share of
// time left, the pace, the percent-left text and the reset countdown.
struct LimitBarModel {
  double leftFraction = 1;                 // 1 - used (bounded to 0...1), or 1 once reset
  std::optional<double> timeLeftFraction;  // 0...1; absent when unknown
  Pace pace = Pace::unknown;
  int percentLeft = 100;                 // leftFraction in whole percent, rounded half away from zero
  std::string percentLeftText;           // percentLeft as text, such as "58%"
  std::optional<std::string> resetText;  // absent when the reset time is unknown

  LimitBarModel(const LimitWindow& window, Date now);

  friend bool operator==(const LimitBarModel&, const LimitBarModel&) = default;
};

// What a screen reader says for one limit window, wherever it is shown:
// "Session, 58% left, resets in 2h 10m", "..., resets now" when the reset
// text is "now", ending after "left" without a reset text.
std::string limitAccessibilityLabel(const std::string& label, const std::string& percentLeftText,
                                    const std::optional<std::string>& resetText);
std::string limitAccessibilityLabel(const std::string& label, const LimitBarModel& bar);

}  // namespace tokvane
