/*
 * Checks what LimitBarModel makes of a LimitWindow at a given moment: the fraction left, the
 * fraction of the window's time left, the pace, the percent text and the reset countdown. The
 * table test builds each window against one fixed moment and compares every output field. Other
 * tests show that the window's source leaves the model unchanged, that any used fraction, even
 * outside 0 to 1 or not finite, yields bounded texts, and how the accessibility label joins those
 * texts.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Presentation/LimitBarModel.hpp"

namespace tokvane {

// Lets GoogleTest print a Pace by its case name in failure messages; it is found by argument
// lookup, so it stays in namespace tokvane.
void PrintTo(Pace pace, std::ostream* os) { *os << caseName(pace); }

namespace {

// A fixed moment, so resets are written as seconds from it and no expectation depends on the real
// clock.
const Date now = Date::fromUnix(1'760'000'000);

// One table row: the window's inputs, where std::nullopt leaves that part out of the window, then
// the model fields expected from them.
struct BarCase {
  const char* name;
  double used;
  std::optional<double> duration;
  std::optional<double> resetIn;  // seconds from now
  double leftFraction;
  std::optional<double> timeLeftFraction;
  Pace pace;
  std::string percentLeft;
  std::optional<std::string> resetText;
};

// Reading the table: a reset at or before now shows 100% left and "now" with no time fraction or
// pace; 780 of 18000 seconds left gives 780/18000 ≈ 0.043; the half-time rows sit on both edges of
// the on-pace band; a reset further off than the duration caps time left at 1; a duration of zero
// or less drops time and pace but keeps the countdown, which drops seconds, so 500 s reads "8m"
// and 90000 s reads "1d 1h".
TEST(LimitBarModel, PresentsAWindowAtAMoment) {
  const std::vector<BarCase> cases = {
      {"reset exactly now, even fully used", 1, 18'000, 0, 1, std::nullopt, Pace::unknown, "100%", "now"},
      {"reset an hour ago", 0.7, 18'000, -3600, 1, std::nullopt, Pace::unknown, "100%", "now"},
      {"reset now without a duration", 0.3, std::nullopt, 0, 1, std::nullopt, Pace::unknown, "100%", "now"},
      {"no reset time", 0.42, 18'000, std::nullopt, 0.58, std::nullopt, Pace::unknown, "58%", std::nullopt},
      {"five-hour window, 13 minutes to go", 0.15, 18'000, 780, 0.85, 780.0 / 18'000, Pace::under, "85%", "13m"},
      {"half a percent used rounds up to 100%", 0.005, std::nullopt, std::nullopt, 0.995, std::nullopt, Pace::unknown,
       "100%", std::nullopt},
      {"fully used, reset a second ahead", 1, 60, 1, 0, 1.0 / 60, Pace::onPace, "0%", "<1m"},
      // The pace band at half the time gone: 0.05 ahead to 0.15 behind is on pace.
      {"0.60 at half time is over", 0.60, 1000, 500, 0.4, 0.5, Pace::over, "40%", "8m"},
      {"0.55 at half time is on pace", 0.55, 1000, 500, 0.45, 0.5, Pace::onPace, "45%", "8m"},
      {"0.35 at half time is on pace", 0.35, 1000, 500, 0.65, 0.5, Pace::onPace, "65%", "8m"},
      {"0.34 at half time is under", 0.34, 1000, 500, 0.66, 0.5, Pace::under, "66%", "8m"},
      {"reset further away than the duration", 0.1, 3600, 7200, 0.9, 1, Pace::over, "90%", "2h 0m"},
      {"unused, reset further away than the duration", 0, 3600, 7200, 1, 1, Pace::onPace, "100%", "2h 0m"},
      {"duration 0 keeps the countdown", 0.5, 0, 90'000, 0.5, std::nullopt, Pace::unknown, "50%", "1d 1h"},
      {"negative duration", 0.5, -10, 600, 0.5, std::nullopt, Pace::unknown, "50%", "10m"},
      {"no duration keeps the countdown", 0.2, std::nullopt, 3600, 0.8, std::nullopt, Pace::unknown, "80%", "1h 0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Date> resetsAt;
    if (c.resetIn) resetsAt = now + *c.resetIn;
    const LimitBarModel bar(LimitWindow("w", "W", c.used, c.duration, resetsAt, LimitSource::live()), now);
    EXPECT_DOUBLE_EQ(bar.leftFraction, c.leftFraction);
    // ASSERT so that a mismatch ends the test before the dereference below, though it also skips
    // the remaining cases.
    ASSERT_EQ(bar.timeLeftFraction.has_value(), c.timeLeftFraction.has_value());
    if (c.timeLeftFraction) {
      EXPECT_DOUBLE_EQ(*bar.timeLeftFraction, *c.timeLeftFraction);
    }
    EXPECT_EQ(bar.pace, c.pace);
    EXPECT_EQ(bar.percentLeftText, c.percentLeft);
    EXPECT_EQ(bar.resetText, c.resetText);
  }
}

// Live and stale copies give equal models, while moving now by 60 s changes the countdown and
// moving it by 900 s reaches the reset, so equality sees both changes.
TEST(LimitBarModel, SourceDoesNotMatterAndEqualityCoversTheFields) {
  const LimitWindow live("session", "Session", 0.25, 18'000, now + 900, LimitSource::live());
  LimitWindow stale = live;
  stale.source = LimitSource::stale(now - 600);
  EXPECT_EQ(LimitBarModel(live, now), LimitBarModel(stale, now));
  EXPECT_NE(LimitBarModel(live, now), LimitBarModel(live, now + 60)) << "the countdown moves";
  EXPECT_NE(LimitBarModel(live, now), LimitBarModel(live, now + 900)) << "and the window resets";
}

TEST(LimitBarModel, FractionsOutsideTheRangeAreShownBounded) {
  // The initialiser clamps; a window decoded from a file or built in code
  // can carry any fraction, and no text may show more than 100% left or a
  // negative share.
  struct Case {
    const char* usedJSON;
    std::string percentLeft;
    double leftFraction;
  };
  // 0.994 used leaves 0.006, shown as "1%"; anything above 1 shows "0%" and anything below 0 shows
  // "100%", with leftFraction held to 0 and 1.
  const std::vector<Case> cases = {
      {"0.994", "1%", 0.006}, {"0.995", "1%", 0.005},  // 0.5 rounds away from zero
      {"1.7", "0%", 0},       {"-0.5", "100%", 1},    {"1.000001", "0%", 0}, {"1.005", "0%", 0},
      {"1.006", "0%", 0},     {"1e300", "0%", 0},     {"-1e300", "100%", 1}, {"-5", "100%", 1},
  };
  for (const auto& c : cases) {
    // The fraction is spliced in as written, so fromJSON receives it unclamped.
    const JSON json =
        JSON::parse(std::string(R"({"id":"w","label":"W","usedFraction":)") + c.usedJSON + R"(,"source":{"live":{}}})");
    const LimitWindow window = LimitWindow::fromJSON(json, DateCoding::iso8601);
    const LimitBarModel bar(window, now);
    EXPECT_EQ(bar.percentLeftText, c.percentLeft) << c.usedJSON;
    // A tolerance, since 1 − 0.994 is not exactly 0.006 in binary floating point.
    EXPECT_NEAR(bar.leftFraction, c.leftFraction, 1e-12) << c.usedJSON;
  }

  // Non-finite values cannot travel in JSON, so they are set on usedFraction after construction.
  struct Special {
    const char* name;
    double used;
    std::string percentLeft;
    Pace pace;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Special specials[] = {
      {"infinite", inf, "0%", Pace::over},
      {"minus infinite", -inf, "100%", Pace::under},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), "100%", Pace::under},
  };
  for (const auto& c : specials) {
    // A 100 s window resetting in 50 s, so half the time is gone and a pace can be judged.
    LimitWindow window("w", "W", 0, 100, now + 50, LimitSource::live());
    window.usedFraction = c.used;
    const LimitBarModel bar(window, now);
    EXPECT_EQ(bar.percentLeftText, c.percentLeft) << c.name;
    EXPECT_EQ(bar.pace, c.pace) << c.name;
  }
}

// A past reset is spoken as "resets now" and a window without one gets no reset clause.
TEST(LimitAccessibilityLabel, SpeaksTheResetUnlessThereIsNone) {
  const auto bar = [](double used, std::optional<double> resetIn) {
    std::optional<Date> reset;
    if (resetIn) reset = now + *resetIn;
    return LimitBarModel(LimitWindow("session", "Session", used, 18000, reset, LimitSource::live()), now);
  };
  EXPECT_EQ(limitAccessibilityLabel("Session", bar(0.42, 2 * 3600 + 10 * 60)), "Session, 58% left, resets in 2h 10m");
  EXPECT_EQ(limitAccessibilityLabel("Weekly", bar(0.5, -10)), "Weekly, 100% left, resets now");
  EXPECT_EQ(limitAccessibilityLabel("Weekly", bar(0.25, std::nullopt)), "Weekly, 75% left");
  // The same words from the texts alone, as a widget has them.
  EXPECT_EQ(limitAccessibilityLabel("Session", "58%", std::string("<1m")), "Session, 58% left, resets in <1m");
}

}  // namespace
}  // namespace tokvane
