#include "TokvaneCore/Presentation/LimitBarModel.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "TokvaneCore/Format/MeterFormat.hpp"
#include "TokvaneCore/Foundation/Saturating.hpp"

namespace tokvane {

std::string_view caseName(Pace pace) {
  switch (pace) {
    case Pace::under: return "under";
    case Pace::onPace: return "onPace";
    case Pace::over: return "over";
    case Pace::unknown: return "unknown";
  }
  return "unknown";
}

namespace {

// How far usage may run ahead of elapsed time, or lag behind it, and still
// count as on pace. The band is lopsided on purpose: running ahead is the
// warning worth showing early.
constexpr double aheadTolerance = 0.05;
constexpr double behindTolerance = 0.15;

// The percent left, rounded half away from zero: 0...100 for a fraction in
// 0...1.
int percent(double leftFraction) { return static_cast<int>(saturating::fromDouble(std::round(leftFraction * 100))); }

// The window initialiser clamps the used fraction, but a window read from a
// file or built in code may carry any double: it is shown bounded to 0...1,
// a NaN as nothing used, so no text says "-70%" or "150%" left.
double shownUsedFraction(double used) { return std::isnan(used) ? 0 : std::clamp(used, 0.0, 1.0); }

}  // namespace

LimitBarModel::LimitBarModel(const LimitWindow& window, Date now) {
  if (window.isReset(now)) {
    leftFraction = 1;
    pace = Pace::unknown;
    percentLeft = 100;
    percentLeftText = "100%";
    resetText = "now";
    return;
  }
  const double used = shownUsedFraction(window.usedFraction);
  leftFraction = 1 - used;
  percentLeft = percent(leftFraction);
  percentLeftText = std::to_string(percentLeft) + "%";
  if (!window.resetsAt) return;

  const double remaining = *window.resetsAt - now;
  resetText = MeterFormat::countdown(remaining);

  if (!window.duration || !(*window.duration > 0)) return;
  const double ratio = remaining / *window.duration;
  if (std::isnan(ratio)) return;  // infinite times on both sides: no reference
  const double timeLeft = std::clamp(ratio, 0.0, 1.0);
  timeLeftFraction = timeLeft;
  const double elapsed = 1 - timeLeft;
  if (elapsed + aheadTolerance < used) {
    pace = Pace::over;
  } else if (used < elapsed - behindTolerance) {
    pace = Pace::under;
  } else {
    pace = Pace::onPace;
  }
}

std::string limitAccessibilityLabel(const std::string& label, const std::string& percentLeftText,
                                    const std::optional<std::string>& resetText) {
  std::string text = label + ", " + percentLeftText + " left";
  if (resetText) text += *resetText == "now" ? ", resets now" : ", resets in " + *resetText;
  return text;
}

std::string limitAccessibilityLabel(const std::string& label, const LimitBarModel& bar) {
  return limitAccessibilityLabel(label, bar.percentLeftText, bar.resetText);
}

}  // namespace tokvane
