/*
 * Checks PopoverHeight, which turns reported content heights into a whole-pixel window target
 * under a cap, and fixedPopoverHeight, which chooses one height for all tabs. Reports are rounded
 * up; a report that is zero, negative or NaN is rejected, and one within 0.5 of the last accepted
 * report is ignored. The cap is 600 until a screen is set, then floor(0.8 × the visible height).
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Tokvane/Popover/PopoverHeight.hpp"

namespace tokvane {
namespace {

TEST(PopoverHeight, NoTargetBeforeTheFirstReport) {
  PopoverHeight height;
  EXPECT_EQ(height.target(), std::nullopt);
  EXPECT_DOUBLE_EQ(height.maxHeight(), 600);
}

TEST(PopoverHeight, RoundsUpAndIgnoresSmallChangesAndNonPositiveHeights) {
  PopoverHeight height;
  // The first positive report is accepted, and its target is ceil(312.2) = 313.
  EXPECT_TRUE(height.report(312.2));
  EXPECT_EQ(height.target(), 313);
  EXPECT_FALSE(height.report(312.6));  // 0.4 away
  EXPECT_DOUBLE_EQ(height.contentHeight(), 312.2);
  EXPECT_FALSE(height.report(0));
  EXPECT_FALSE(height.report(-40));
  // A NaN report is rejected like a zero or negative one, and the target stays at 313.
  EXPECT_FALSE(height.report(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(height.target(), 313);
  // The 0.5 threshold is inclusive: report returns true even though the rounded target stays 313.
  EXPECT_TRUE(height.report(312.7));  // 0.5 away
  EXPECT_EQ(height.target(), 313);
  EXPECT_TRUE(height.report(400));
  EXPECT_EQ(height.target(), 400);
}

TEST(PopoverHeight, CappedAtEightyPercentOfTheScreensVisibleHeight) {
  PopoverHeight height;
  height.report(2000);
  EXPECT_EQ(height.target(), 600);  // before any screen
  height.setScreen(777);
  EXPECT_DOUBLE_EQ(height.maxHeight(), 621);  // floor(621.6)
  EXPECT_EQ(height.target(), 621);
  height.setScreen(std::nullopt);  // no screen: the cap stays
  EXPECT_EQ(height.target(), 621);
  height.setScreen(1400);  // another screen on the next show
  // A new screen replaces the cap: 0.8 × 1400 = 1120.
  EXPECT_EQ(height.target(), 1120);
}

// One size for every tab: the tallest tab's height, under the same cap.
TEST(PopoverHeight, FixedHeightIsTheTallestTabCapped) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> tabs;
    std::optional<double> visibleHeight;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"the tallest of three, rounded up", {412.2, 667.0, 530.4}, 900.0, 667},
      {"a tab over the cap gets the cap", {412.0, 1200.0, 530.0}, 900.0, 720},
      {"the cap is floor(0.8 x the visible height)", {2000.0}, 777.0, 621},
      {"no screen: the first cap", {412.0, 1200.0}, std::nullopt, 600},
      {"a tab not measured yet counts nothing", {0.0, 480.5, 0.0}, 900.0, 481},
      {"a broken height counts nothing", {nan, 300.0}, 900.0, 300},
      {"no tab measured: no height", {0.0, 0.0, 0.0}, 900.0, std::nullopt},
      {"no tabs: no height", {}, 900.0, std::nullopt},
  };
  for (const Case& c : cases) {
    // Unmeasured zeros and NaN count for nothing, and 480.5 rounds up to 481. A visible height of
    // 900 caps at 720. An empty list or an all-zero list gives no height.
    EXPECT_EQ(fixedPopoverHeight(c.tabs, c.visibleHeight), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace tokvane
