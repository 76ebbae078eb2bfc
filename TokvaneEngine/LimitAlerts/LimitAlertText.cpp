/*
 * Turns a limit alert into the texts of a desktop notification: a summary naming the provider and
 * the limit, a body saying when and in how long the window resets, a tag per window and an
 * urgency. The limit is named from the window's duration when that is a whole number of days,
 * hours or minutes, and otherwise from its label; a scope written after the separator is added to
 * either. Reset moments are worded by a clock function the caller supplies, and no body is made
 * without one.
 */
#include "TokvaneEngine/LimitAlerts/LimitAlertText.hpp"

#include <cmath>
#include <cstdint>

#include "TokvaneCore/Format/MeterFormat.hpp"
#include "TokvaneCore/Presentation/LimitBarModel.hpp"

namespace tokvane::LimitAlertText {

namespace {

constexpr std::string_view scopeSeparator = " \u00B7 ";

// `seconds` as a whole number of `unit`s, when it is one (to the second).
std::optional<int64_t> wholeUnits(double seconds, double unit) {
  // Rounds to the nearest unit and accepts it only within a second of the exact value: 18000 s
  // over 3600 gives 5, while 5400 s rounds to 2, which is 1800 s off, so no whole hours.
  const double units = std::round(seconds / unit);
  if (units < 1 || std::fabs(seconds - units * unit) >= 1) return std::nullopt;
  return static_cast<int64_t>(units);
}

// The first letter lower case (an ASCII one; any other is kept).
std::string lowerFirst(std::string text) {
  // Adding 32 maps ASCII A to Z onto a to z; other bytes, such as UTF-8 lead bytes, stay as they
  // are.
  if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z') text.front() = static_cast<char>(text.front() + 32);
  return text;
}

std::string lengthName(const LimitWindow& window) {
  // No duration, or one that is infinite, NaN, zero or negative, gives no length name, so the
  // label is used.
  if (!window.duration || !std::isfinite(*window.duration) || *window.duration <= 0) return {};
  const double duration = *window.duration;
  // Days are tried first, so 86400 s reads as daily, not 24-hour; 129600 s is not whole days and
  // falls through to 36-hour.
  if (const auto days = wholeUnits(duration, 86'400)) {
    if (*days == 1) return "daily";
    if (*days == 7) return "weekly";
    return std::to_string(*days) + "-day";
  }
  if (const auto hours = wholeUnits(duration, 3'600)) return std::to_string(*hours) + "-hour";
  if (const auto minutes = wholeUnits(duration, 60)) return std::to_string(*minutes) + "-minute";
  return {};
}

}  // namespace

std::string limitName(const LimitWindow& window) {
  // With no separator, npos makes substr take the whole label as the base and leaves the scope
  // empty.
  const size_t separator = window.label.find(scopeSeparator);
  const std::string base = window.label.substr(0, separator);
  const std::string scope =
      separator == std::string::npos ? std::string() : window.label.substr(separator + scopeSeparator.size());
  std::string name = lengthName(window);
  if (name.empty()) name = lowerFirst(base);
  // The space goes only between two non-empty parts, so a window with neither a length nor a base
  // keeps just its scope.
  if (!scope.empty()) name += (name.empty() ? "" : " ") + scope;
  return name;
}

std::string summary(const LimitAlert& alert, Date now) {
  const std::string provider(displayName(alert.provider));
  const std::string limit = limitName(alert.window);
  if (alert.level == LimitAlertLevel::reached) return provider + ": " + limit + " limit reached";
  return provider + ": " + LimitBarModel(alert.window, now).percentLeftText + " of the " + limit + " limit left";
}

std::string timeLeft(double seconds) {
  // NaN fails every comparison, so it must be caught here before the cast below.
  if (std::isnan(seconds) || seconds < 60) return "less than 1 min";
  constexpr double cap = static_cast<double>(MeterFormat::maxCountdownDays) * 86'400;
  // The cap keeps huge or infinite values in range of the int64 cast.
  const auto s = static_cast<int64_t>(std::min(seconds, cap));
  auto pair = [](int64_t big, const char* bigUnit, int64_t small, const char* smallUnit) {
    std::string text = std::to_string(big) + " " + bigUnit;
    if (small > 0) text += " " + std::to_string(small) + " " + smallUnit;
    return text;
  };
  // Remainders are truncated: 266400 s gives 3 d 2 h, and a zero smaller unit is dropped, so 7200
  // s reads as 2 h.
  if (s >= 86'400) return pair(s / 86'400, "d", s % 86'400 / 3'600, "h");
  if (s >= 3'600) return pair(s / 3'600, "h", s % 3'600 / 60, "min");
  return std::to_string(s / 60) + " min";
}

std::string body(const LimitAlert& alert, Date now, const ClockFormatter& clock) {
  const auto& resetsAt = alert.window.resetsAt;
  // A reset time at or before now would give a negative countdown, so it gets no body.
  if (!resetsAt || *resetsAt <= now || !clock) return {};
  const ClockText when = clock(*resetsAt, now);
  const std::string at = when.day.empty() ? "Resets at " + when.time : "Resets on " + when.day + " at " + when.time;
  return at + " (in " + timeLeft(*resetsAt - now) + ")";
}

std::string tag(ProviderID provider, const std::string& windowID) {
  return std::string(rawValue(provider)) + "/" + windowID;
}

DesktopNotification notification(const LimitAlert& alert, Date now, const ClockFormatter& clock) {
  return {
      .tag = tag(alert.provider, alert.window.id),
      .summary = summary(alert, now),
      .body = body(alert, now, clock),
      .urgency = alert.level == LimitAlertLevel::reached ? DesktopNotification::Urgency::critical
                                                         : DesktopNotification::Urgency::normal,
  };
}

}  // namespace tokvane::LimitAlertText
