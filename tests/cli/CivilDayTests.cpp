#include <gtest/gtest.h>

#include <string>

#include "TokvaneCLI/Report/CivilDay.hpp"
#include "TokvaneCLI/Report/DayBound.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"

namespace tokvane::cli {
namespace {

Date at(const char* iso) { return *ISO8601::parse(iso); }

TEST(CivilDay, KeysThatAreDaysAndThoseThatAreNot) {
  struct Case {
    const char* key;
    bool valid;
  };
  const Case cases[] = {
      {"2025-01-31", true},  {"2024-02-29", true},  {"2000-02-29", true},   {"1900-02-28", true},
      {"2025-02-29", false}, {"1900-02-29", false}, {"2025-04-31", false},  {"2025-00-10", false},
      {"2025-13-01", false}, {"2025-1-01", false},  {"2025/01/01", false},  {"0000-01-01", false},
      {"2025-01-1x", false}, {"", false},           {"2025-01-011", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto day = CivilDay::fromKey(c.key);
    EXPECT_EQ(day.has_value(), c.valid);
    if (day) {
      EXPECT_EQ(day->key(), c.key);
    }
  }
}

TEST(CivilDay, SerialsWeeksAndMonths) {
  struct Case {
    CivilDay day;
    int64_t serial;
    const char* monday;
    const char* month;
  };
  const Case cases[] = {
      {{1970, 1, 1}, 0, "1969-12-29", "1970-01"},      // a Thursday
      {{1969, 12, 31}, -1, "1969-12-29", "1969-12"},   // before the epoch
      {{2025, 3, 3}, 20150, "2025-03-03", "2025-03"},  // a Monday is its own week's start
      {{2025, 3, 9}, 20156, "2025-03-03", "2025-03"},  // a Sunday ends the week
      {{2025, 1, 1}, 20089, "2024-12-30", "2025-01"},  // a week that spans two years
      {{2024, 2, 29}, 19782, "2024-02-26", "2024-02"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day.key());
    EXPECT_EQ(c.day.serial(), c.serial);
    EXPECT_EQ(CivilDay::fromSerial(c.serial), c.day);
    EXPECT_EQ(c.day.weekStart().key(), c.monday);
    EXPECT_EQ(c.day.monthKey(), c.month);
  }
}

// The start of a local day, reached from another day, is that day's
// midnight in the zone the suite runs in (UTC and Los Angeles, whose
// daylight saving begins on 2025-03-09).
TEST(CivilDay, TheStartOfADayInTheLocalZone) {
  const LocalCalendar calendar;
  const Date reference = at("2025-03-20T18:00:00Z");
  for (const char* key : {"2025-03-08", "2025-03-09", "2025-03-10", "2024-12-31", "2025-03-20", "2026-01-01"}) {
    SCOPED_TRACE(key);
    const auto start = CivilDay::fromKey(key)->start(calendar, reference);
    ASSERT_TRUE(start.has_value());
    EXPECT_EQ(dayKey(*start, calendar), key);
    EXPECT_EQ(calendar.startOfDay(*start), start);
  }
}

TEST(DayBound, TextsAndTheDaysTheyName) {
  const FixedOffsetCalendar utc;
  const Date now = at("2025-03-10T12:00:00Z");
  struct Case {
    const char* text;
    const char* key;  // nullptr: not a day
  };
  const Case cases[] = {
      {"1d", "2025-03-10"},   {"7d", "2025-03-04"}, {"30d", "2025-02-09"}, {"2025-01-05", "2025-01-05"},
      {"400d", "2024-02-05"}, {"0d", nullptr},      {"d", nullptr},        {"-3d", nullptr},
      {"7 d", nullptr},       {"7D", nullptr},      {"1000000d", nullptr}, {"2025-02-30", nullptr},
      {"today", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto bound = DayBound::parse(c.text);
    ASSERT_EQ(bound.has_value(), c.key != nullptr);
    if (bound) {
      EXPECT_EQ(bound->dayKey(now, utc), c.key);
      EXPECT_EQ(bound->text(), c.text);
    }
  }
}

// A count of days that reaches back before the first day a date can name
// (0001-01-01) names no day, rather than a year before 1.
TEST(DayBound, DaysBackReachNoFurtherThanTheFirstDate) {
  const FixedOffsetCalendar utc;
  struct Case {
    const char* now;
    const char* text;
    const char* key;  // nullptr: no day
  };
  const Case cases[] = {
      {"2025-03-10T12:00:00Z", "739320d", "0001-01-01"}, {"2025-03-10T12:00:00Z", "739321d", nullptr},
      {"2025-03-10T12:00:00Z", "999999d", nullptr},      {"1975-06-01T12:00:00Z", "721140d", "0001-01-01"},
      {"1975-06-01T12:00:00Z", "721141d", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.now << " " << c.text);
    const auto key = DayBound::parse(c.text)->dayKey(at(c.now), utc);
    if (c.key) {
      EXPECT_EQ(key, c.key);
    } else {
      EXPECT_EQ(key, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace tokvane::cli
