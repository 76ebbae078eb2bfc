/*
 * Drives a UsageTab over a real popover model harness and checks which provider cards it shows.
 * Cards follow the user's order and appear only for providers whose files exist and that are not
 * disabled. The empty state tells providers that are all switched off apart from providers that
 * were not found. Cards take their limits from the model and their time from the clock set on the
 * tab.
 */
#include <gtest/gtest.h>

#include "Tokvane/Usage/NoProvidersView.hpp"
#include "Tokvane/Usage/ProviderSection.hpp"
#include "Tokvane/Usage/UsageTab.hpp"
#include "tests/interface/support/PopoverModel.hpp"

namespace tokvane {
namespace {

using enum ProviderID;

TEST(UsageTab, CardsFollowTheUsersOrderThePresentToolsAndTheEnabledOnes) {
  popovertest::PopoverModel harness;
  UsageTab tab(*harness.model, harness.preferences, harness.locations);
  // A fresh harness has created no provider files, so the tab starts in its empty state.
  EXPECT_TRUE(tab.showsEmptyState());
  EXPECT_TRUE(tab.shownProviders().empty());

  harness.makePresent(codex);
  harness.makePresent(claude);
  // The order also lists grok and cursor, but only present providers get cards, and they keep the
  // given order: codex before claude.
  harness.preferences.setProviderOrder({codex, grok, claude, cursor});
  EXPECT_FALSE(tab.showsEmptyState());
  // Grok is enabled but not present; a provider without limits still has a card.
  EXPECT_EQ(tab.shownProviders(), (std::vector<ProviderID>{codex, claude}));
  EXPECT_FALSE(tab.sections()[0]->value().limits);

  // Disabling a provider removes its card while its files stay present. Disabling both present
  // providers brings back the empty state.
  harness.preferences.setDisabledProviders({codex});
  EXPECT_EQ(tab.shownProviders(), std::vector<ProviderID>{claude});
  harness.preferences.setDisabledProviders({codex, claude});
  EXPECT_TRUE(tab.showsEmptyState());
}

TEST(UsageTab, EveryProviderSwitchedOffSaysSoAndNotThatNoneWasFound) {
  popovertest::PopoverModel harness;
  harness.makePresent(claude);
  UsageTab tab(*harness.model, harness.preferences, harness.locations);
  auto shownTexts = [&] { return tab.emptyState() ? tab.emptyState()->texts() : QStringList(); };
  ASSERT_FALSE(tab.showsEmptyState());

  // With all four providers disabled, the reason is allSwitchedOff, even though claude is present.
  harness.preferences.setDisabledProviders({claude, codex, grok, cursor});
  ASSERT_TRUE(tab.showsEmptyState());
  EXPECT_EQ(tab.emptyState()->reason(), NoProvidersView::Reason::allSwitchedOff);
  EXPECT_EQ(shownTexts(), QStringList{QStringLiteral("All providers are switched off in Settings.")});

  // One provider on whose tool is not installed: nothing found, and where
  // the program looks.
  harness.preferences.setDisabledProviders({claude, codex, cursor});
  // Only grok is enabled, and its folder was never made, so the reason becomes noneFound.
  ASSERT_TRUE(tab.showsEmptyState());
  EXPECT_EQ(tab.emptyState()->reason(), NoProvidersView::Reason::noneFound);
  ASSERT_FALSE(shownTexts().isEmpty());
  EXPECT_EQ(shownTexts().front(), QStringLiteral("No AI coding tools found yet"));

  harness.preferences.setDisabledProviders({});
  EXPECT_FALSE(tab.showsEmptyState());
  EXPECT_EQ(tab.shownProviders(), std::vector<ProviderID>{claude});
}

TEST(UsageTab, CardsTakeTheModelsLimitsAndTheClock) {
  popovertest::PopoverModel harness;
  harness.makePresent(claude);
  UsageTab tab(*harness.model, harness.preferences, harness.locations);
  const Date now = Date::fromUnix(1767268020);
  // The clock is replaced with a fixed date, so the card's now can be compared exactly.
  tab.setClock([now] { return now; });
  ProviderLimits limits;
  limits.plan = "Max 5x";
  limits.windows.emplace_back("session", "Session", 0.3, 18000, now + 600, LimitSource::live());
  harness.setLimits(claude, limits);
  ASSERT_EQ(tab.sections().size(), 1u);
  const ProviderSection* card = tab.sections()[0];
  EXPECT_EQ(card->value().limits->plan, "Max 5x");
  EXPECT_EQ(card->value().now, now);
  EXPECT_EQ(card->planText(), QStringLiteral("Max 5x"));
  // A new answer updates the same card.
  limits.plan = "Max 20x";
  harness.setLimits(claude, limits);
  ASSERT_EQ(tab.sections().size(), 1u);
  // The comparison is by pointer: the tab keeps the same ProviderSection object and updates it in
  // place rather than building a new one.
  EXPECT_EQ(tab.sections()[0], card);
  EXPECT_EQ(card->planText(), QStringLiteral("Max 20x"));
}

}  // namespace
}  // namespace tokvane
