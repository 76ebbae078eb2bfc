// What a limit notification says: the limit's name from the window's length,
// the summary, the body in the user's clock, the span to the reset, and the
// tag and urgency of the whole notification.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "TokvaneEngine/LimitAlerts/LimitAlertText.hpp"

namespace tokvane {
namespace {

// The same base moment as the rule tests; it is a whole number of days since the Unix epoch, so
// testClock shows it as 00:00.
const Date t0 = Date::fromUnix(1767225600);

// The id is always "session"; the label, the length, the used fraction (by default 0.88, which
// leaves 12%) and the reset time vary.
LimitWindow window(std::string label, std::optional<double> duration, double used = 0.88,
                   std::optional<Date> resetsAt = t0 + 4800) {
  return LimitWindow("session", std::move(label), used, duration, resetsAt, LimitSource::live());
}

// A clock that shows the time as "HH:MM" in UTC, and the day as "day N"
// when it differs from the present's.
LimitAlertText::ClockText testClock(Date moment, Date now) {
  // Minutes since the Unix epoch, floored; t0 + 4800 is 80 minutes into its day and shows as
  // "01:20".
  const auto minutes = static_cast<long>(std::floor(moment.unixSeconds() / 60));
  const long day = minutes / 1440;
  char time[8];
  std::snprintf(time, sizeof time, "%02ld:%02ld", minutes % 1440 / 60, minutes % 60);
  const long today = static_cast<long>(std::floor(now.unixSeconds() / 86400));
  // An empty day text means the same day as now; t0 + 3 * 86400 + 7200 gives "day 3" and "02:00".
  return {day == today ? std::string() : "day " + std::to_string(day - today), time};
}

// A positive length names the limit: 18000 s gives "5-hour", and 18000.4 s gives it too; 5400 s
// gives "90-minute", one day gives "daily", one week gives "weekly" and 30 days gives "30-day". A
// missing, zero, negative or NaN length, and 45.5 s, fall back to the label in lower case, and a
// part after " · " in the label is added after the name.
TEST(LimitAlertText, TheLimitIsNamedByItsLength) {
  struct Case {
    std::string label;
    std::optional<double> duration;
    std::string name;
  };
  const Case cases[] = {
      {"Session", 18'000, "5-hour"},
      {"Session", 18'000.4, "5-hour"},
      {"Session", 3'600, "1-hour"},
      {"Session", 5'400, "90-minute"},
      {"Weekly", 604'800, "weekly"},
      {"Daily", 86'400, "daily"},
      {"Monthly", 30 * 86'400.0, "30-day"},
      {"Weekly \u00B7 Opus", 604'800, "weekly Opus"},
      {"Weekly \u00B7 Sonnet 4.5", 604'800, "weekly Sonnet 4.5"},
      {"Session", std::nullopt, "session"},
      {"Session", 0, "session"},
      {"Session", -18'000, "session"},
      {"Session", std::numeric_limits<double>::quiet_NaN(), "session"},
      {"Burst", 45.5, "burst"},
      {"Weekly \u00B7 Opus", std::nullopt, "weekly Opus"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LimitAlertText::limitName(window(c.label, c.duration)), c.name) << c.label;
  }
}

// The percentage left is 1 - used, so 0.88 gives 12%; reached drops the percentage. The body joins
// the clock's day and time with the span to the reset, and a window without a reset time leaves
// the body empty.
TEST(LimitAlertText, SummaryAndBodyOfBothLevels) {
  struct Case {
    LimitAlert alert;
    std::string summary;
    std::string body;
  };
  const Case cases[] = {
      {{ProviderID::claude, window("Session", 18'000, 0.88), LimitAlertLevel::low},
       "Claude: 12% of the 5-hour limit left",
       "Resets at 01:20 (in 1 h 20 min)"},
      {{ProviderID::claude, window("Session", 18'000, 1.0), LimitAlertLevel::reached},
       "Claude: 5-hour limit reached",
       "Resets at 01:20 (in 1 h 20 min)"},
      {{ProviderID::codex, window("Weekly", 604'800, 0.75, t0 + 3 * 86'400 + 7'200), LimitAlertLevel::low},
       "Codex: 25% of the weekly limit left",
       "Resets on day 3 at 02:00 (in 3 d 2 h)"},
      {{ProviderID::codex, window("Weekly", 604'800, 0.9, std::nullopt), LimitAlertLevel::low},
       "Codex: 10% of the weekly limit left",
       ""},
      {{ProviderID::claude, window("Session", 18'000, 0.9, t0 + 30), LimitAlertLevel::low},
       "Claude: 10% of the 5-hour limit left",
       "Resets at 00:00 (in less than 1 min)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LimitAlertText::summary(c.alert, t0), c.summary);
    EXPECT_EQ(LimitAlertText::body(c.alert, t0, testClock), c.body) << c.summary;
  }
  // A reset time already past, or no clock, leaves the body empty.
  const LimitAlert past{ProviderID::claude, window("Session", 18'000, 0.9, t0), LimitAlertLevel::low};
  EXPECT_EQ(LimitAlertText::body(past, t0, testClock), "");
  EXPECT_EQ(LimitAlertText::body(cases[0].alert, t0, {}), "");
}

// Spans are cut down, never rounded: 59.9 s is "less than 1 min" and 3599 s is "59 min". NaN and
// negative spans read "less than 1 min", and an infinite span or 1e12 s is capped at "9999 d".
TEST(LimitAlertText, TheSpanToTheResetIsTruncatedToWholeUnits) {
  struct Case {
    double seconds;
    std::string text;
  };
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "less than 1 min"},
      {-5, "less than 1 min"},
      {59.9, "less than 1 min"},
      {60, "1 min"},
      {3'599, "59 min"},
      {3'600, "1 h"},
      {4'800, "1 h 20 min"},
      {86'399, "23 h 59 min"},
      {86'400, "1 d"},
      {3 * 86'400 + 7'200 + 59, "3 d 2 h"},
      {std::numeric_limits<double>::infinity(), "9999 d"},
      {1e12, "9999 d"},
  };
  for (const Case& c : cases) EXPECT_EQ(LimitAlertText::timeLeft(c.seconds), c.text) << c.seconds;
}

// The tag is "provider/window id", so low and reached for one window share a tag while the same id
// under Codex gets another; reached is critical and low is normal.
TEST(LimitAlertText, ANotificationPerWindowNormalWhenLowCriticalWhenOut) {
  LimitWindow opus("weekly.opus", "Weekly \u00B7 Opus", 1.0, 604'800.0, t0 + 7'200, LimitSource::live());
  const DesktopNotification reached =
      LimitAlertText::notification({ProviderID::claude, opus, LimitAlertLevel::reached}, t0, testClock);
  EXPECT_EQ(reached, (DesktopNotification{.tag = "claude/weekly.opus",
                                          .summary = "Claude: weekly Opus limit reached",
                                          .body = "Resets at 02:00 (in 2 h)",
                                          .urgency = DesktopNotification::Urgency::critical}));
  // Only the used fraction changes, so the low notification is built from the same window.
  opus.usedFraction = 0.8;
  const DesktopNotification low =
      LimitAlertText::notification({ProviderID::claude, opus, LimitAlertLevel::low}, t0, testClock);
  EXPECT_EQ(low.tag, reached.tag);
  EXPECT_EQ(low.urgency, DesktopNotification::Urgency::normal);
  EXPECT_NE(LimitAlertText::tag(ProviderID::codex, "weekly.opus"), low.tag);
}

}  // namespace
}  // namespace tokvane
