/*
 * Checks how StatusTitle::make turns per-provider limit windows, the user's preferences and the
 * set of present providers into the menu bar text, shown provider, severity and tooltip. Each test
 * fills the fixture's limits map, changes preferences through in-memory defaults and calls make.
 * make reads the settings anew on every call, so a setting changed between two calls affects only
 * the second. Windows are dated against one fixed clock, so reset countdowns come out exact. Shown
 * percentages are the part left, one minus the used fraction.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"
#include "TokvaneCore/Presentation/StatusTitle.hpp"

namespace tokvane {
namespace {

// A fixed "now" shared by the windows and by make, so a reset offset of 3600 always reads "1h 0m".
const Date kNow{800'000'000};

LimitWindow window(std::string id, std::string label, double used, std::optional<double> resetIn = std::nullopt) {
  std::optional<Date> resetsAt;
  // Without resetIn the window has no reset time and the title shows the percent alone; a zero or
  // negative offset puts the reset at or before kNow, which the tests treat as already reset.
  if (resetIn) resetsAt = kNow + *resetIn;
  return LimitWindow(std::move(id), std::move(label), used, 18000, resetsAt, LimitSource::live());
}

ProviderLimits limitsWith(std::vector<LimitWindow> windows) {
  ProviderLimits limits;
  limits.windows = std::move(windows);
  limits.fetchedAt = kNow;
  return limits;
}

class StatusTitleTest : public testing::Test {
 protected:
  InMemoryUserDefaults defaults;
  // Declared after defaults because it is built from it; member order is construction order.
  Preferences preferences{defaults};
  StatusTitle::Limits limits;

  StatusTitle make(const std::vector<ProviderID>& present) {
    return StatusTitle::make(preferences.statusTitleSettings(), limits, present, kNow);
  }
};

TEST_F(StatusTitleTest, NothingKnownShowsTheApplication) {
  EXPECT_EQ(make({}), (StatusTitle{std::nullopt, std::nullopt, Severity::normal, "Tokvane"}));
  EXPECT_EQ(StatusTitle::initial(), make({}));
}

TEST_F(StatusTitleTest, NoPresentProviderStillListsStoredLimitsInTheTooltip) {
  limits[ProviderID::codex] = limitsWith({window("primary", "5h", 0.5, 3600)});
  const StatusTitle title = make({});
  EXPECT_EQ(title.text, std::nullopt);
  EXPECT_EQ(title.provider, std::nullopt);
  EXPECT_EQ(title.severity, Severity::normal);
  EXPECT_EQ(title.tooltip, "Codex · 5h 50% left · resets in 1h 0m");
}

TEST_F(StatusTitleTest, ProviderStyleShowsThePercentAndTheReset) {
  // 2 * 3600 + 14 * 60 is 8040 seconds, shown as "2h 14m"; used 0.42 leaves 58%.
  limits[ProviderID::claude] = limitsWith({window("five_hour", "Session", 0.42, 2 * 3600 + 14 * 60)});
  const StatusTitle title = make({ProviderID::claude});
  EXPECT_EQ(title.text, "58% · 2h 14m");
  EXPECT_EQ(title.provider, ProviderID::claude);
  EXPECT_EQ(title.severity, Severity::normal);
  EXPECT_EQ(title.tooltip, "Claude · Session 58% left · resets in 2h 14m");

  // Hiding the reset time drops the " · 2h 14m" part of the text.
  preferences.setShowResetTime(false);
  EXPECT_EQ(make({ProviderID::claude}).text, "58%");
}

TEST_F(StatusTitleTest, WindowWithoutResetShowsThePercentOnly) {
  limits[ProviderID::claude] = limitsWith({window("w", "Week", 0.1)});
  EXPECT_EQ(make({ProviderID::claude}).text, "90%");
  EXPECT_EQ(make({ProviderID::claude}).tooltip, "Claude · Week 90% left");
}

TEST_F(StatusTitleTest, EmptyWindowListShowsADash) {
  limits[ProviderID::claude] = limitsWith({});
  const StatusTitle title = make({ProviderID::claude});
  EXPECT_EQ(title.text, "—");
  EXPECT_EQ(title.provider, ProviderID::claude);
  // With no window to describe, the tooltip falls back to the application name while the text
  // shows a dash.
  EXPECT_EQ(title.tooltip, "Tokvane");
}

TEST_F(StatusTitleTest, PinnedProviderShownOnlyWhenPresent) {
  limits[ProviderID::claude] = limitsWith({window("a", "Session", 0.2)});
  limits[ProviderID::codex] = limitsWith({window("b", "5h", 0.7)});
  preferences.setPinnedProvider(ProviderID::codex);
  EXPECT_EQ(make({ProviderID::claude, ProviderID::codex}).provider, ProviderID::codex);
  EXPECT_EQ(make({ProviderID::claude, ProviderID::codex}).text, "30%");
  // A pinned provider that is not present is ignored, and the title goes to a present one instead,
  // here codex.
  preferences.setPinnedProvider(ProviderID::grok);
  EXPECT_EQ(make({ProviderID::codex, ProviderID::claude}).provider, ProviderID::codex);
}

TEST_F(StatusTitleTest, ChosenWindowWinsAndAMissingOneFallsBackToTheTightest) {
  limits[ProviderID::claude] = limitsWith({window("five_hour", "Session", 0.2), window("seven_day", "Week", 0.6)});
  preferences.setMenuBarWindow("five_hour", ProviderID::claude);
  EXPECT_EQ(make({ProviderID::claude}).text, "80%");
  // The chosen id no longer exists, so the window with the least left is used: Week at 0.6 used
  // leaves 40%, against Session's 80%.
  preferences.setMenuBarWindow("gone", ProviderID::claude);
  EXPECT_EQ(make({ProviderID::claude}).text, "40%");
}

TEST_F(StatusTitleTest, ChosenWindowIsUsedEvenWhenReset) {
  limits[ProviderID::claude] = limitsWith({window("five_hour", "Session", 0.9, -10), window("w", "Week", 0.6)});
  preferences.setMenuBarWindow("five_hour", ProviderID::claude);
  // A window past its reset is reported as fully available, 100% and "now", even though 0.9 was
  // used.
  EXPECT_EQ(make({ProviderID::claude}).text, "100% · now");
}

TEST_F(StatusTitleTest, TightestSkipsResetWindowsUnlessAllHaveReset) {
  limits[ProviderID::claude] = limitsWith({window("a", "Session", 0.95, -1), window("b", "Week", 0.5, 3600)});
  EXPECT_EQ(make({ProviderID::claude}).text, "50% · 1h 0m");

  // A reset offset of 0 lands exactly on kNow and counts as reset. With every window reset, the
  // first one (Session) is shown at 100%.
  limits[ProviderID::claude] = limitsWith({window("a", "Session", 0.95, -1), window("b", "Week", 0.5, 0)});
  const StatusTitle allReset = make({ProviderID::claude});
  EXPECT_EQ(allReset.text, "100% · now");
  EXPECT_EQ(allReset.tooltip, "Claude · Session 100% left · resets now");
}

TEST_F(StatusTitleTest, EqualFractionsKeepTheFirstWindow) {
  limits[ProviderID::claude] = limitsWith({window("a", "Session", 0.5, 60), window("b", "Week", 0.5, 7200)});
  // 60 seconds prints as "1m" with no hours part.
  EXPECT_EQ(make({ProviderID::claude}).text, "50% · 1m");
  EXPECT_EQ(make({ProviderID::claude}).tooltip, "Claude · Session 50% left · resets in 1m");
}

struct SeverityCase {
  const char* name;
  double lowestLeft;
  bool tint;
  MenuBarStyle style;
  Severity expected;
};

class StatusTitleSeverityTest : public StatusTitleTest, public testing::WithParamInterface<SeverityCase> {};

TEST_P(StatusTitleSeverityTest, LowestWindowOfAnyPresentProviderDecides) {
  const SeverityCase& c = GetParam();
  preferences.setTintEnabled(c.tint);
  preferences.setMenuBarStyle(c.style);
  // The shown provider is comfortable; the other one decides.
  limits[ProviderID::claude] = limitsWith({window("a", "Session", 0.1)});
  // Window "c" leaves exactly lowestLeft. The thresholds are inclusive: 0.25 left is already a
  // warning and 0.1 is critical.
  limits[ProviderID::codex] = limitsWith({window("b", "5h", 0.2), window("c", "Week", 1 - c.lowestLeft)});
  const StatusTitle title = make({ProviderID::claude, ProviderID::codex});
  EXPECT_EQ(title.severity, c.expected);
  // Icon style drops the text and the provider but still reports severity, unless tint is off.
  if (c.style == MenuBarStyle::icon) {
    EXPECT_EQ(title.text, std::nullopt);
    EXPECT_EQ(title.provider, std::nullopt);
  } else {
    EXPECT_EQ(title.provider, ProviderID::claude);
  }
}

// The default thresholds are 0.25 (warning) and 0.10 (critical).
INSTANTIATE_TEST_SUITE_P(
    Thresholds, StatusTitleSeverityTest,
    testing::Values(SeverityCase{"Comfortable", 0.5, true, MenuBarStyle::provider, Severity::normal},
                    SeverityCase{"AtWarning", 0.25, true, MenuBarStyle::provider, Severity::warning},
                    SeverityCase{"BelowWarning", 0.2, true, MenuBarStyle::provider, Severity::warning},
                    SeverityCase{"AtCritical", 0.1, true, MenuBarStyle::provider, Severity::critical},
                    SeverityCase{"IconStyleCritical", 0.05, true, MenuBarStyle::icon, Severity::critical},
                    SeverityCase{"TintOff", 0.05, false, MenuBarStyle::provider, Severity::normal},
                    SeverityCase{"TintOffIconStyle", 0.05, false, MenuBarStyle::icon, Severity::normal}),
    [](const testing::TestParamInfo<SeverityCase>& info) { return std::string(info.param.name); });

TEST_F(StatusTitleTest, TooltipFollowsTheEnabledProvidersInTheUsersOrder) {
  // 90 seconds prints as "1m"; leftover seconds are not shown.
  limits[ProviderID::claude] = limitsWith({window("a", "Session", 0.25, 90)});
  limits[ProviderID::codex] = limitsWith({window("b", "5h", 0.5)});
  limits[ProviderID::grok] = limitsWith({});
  preferences.setProviderOrder({ProviderID::codex, ProviderID::grok, ProviderID::claude});
  // Codex is listed although only claude is present. Grok's empty window list adds no line.
  EXPECT_EQ(make({ProviderID::claude}).tooltip, "Codex · 5h 50% left\nClaude · Session 75% left · resets in 1m");
  // A disabled provider leaves the tooltip even when it has stored limits.
  preferences.setDisabledProviders({ProviderID::codex});
  EXPECT_EQ(make({ProviderID::claude}).tooltip, "Claude · Session 75% left · resets in 1m");
}

TEST(StatusTitleWindows, ChosenAndTightestWithoutLimits) {
  EXPECT_EQ(StatusTitle::tightest(std::nullopt, kNow), std::nullopt);
  EXPECT_EQ(StatusTitle::chosen(limitsWith({window("a", "A", 0)}), std::nullopt, kNow), std::nullopt);
  EXPECT_EQ(StatusTitle::chosen(std::nullopt, std::string("a"), kNow), std::nullopt);
  // Two windows share the id "a"; the first match, labelled "A", is returned.
  const auto picked = StatusTitle::chosen(limitsWith({window("a", "A", 0.3), window("a", "B", 0.1)}), "a", kNow);
  ASSERT_TRUE(picked);
  EXPECT_EQ(picked->label, "A");
}

}  // namespace
}  // namespace tokvane
