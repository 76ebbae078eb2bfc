/*
 * Drives PopoverController, PopoverRoot, PopoverFooter and UsageTab through a shared PopoverModel
 * harness. The tests check the window's size and placement, the refresh of limits on show, what a
 * close records, the remembered tab and the footer's status text. Most controller tests first wait
 * with waitUntil for the content to report a height, because the window stays at 420 by 300 until
 * then. The footer and countdown tests install a fixed clock and fire the widget's 30-second timer
 * by hand, so the text can change without real time passing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cmath>

#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/Popover/PopoverFooter.hpp"
#include "Tokvane/Popover/PopoverPlacement.hpp"
#include "Tokvane/Popover/PopoverRoot.hpp"
#include "Tokvane/Usage/LimitRow.hpp"
#include "Tokvane/Usage/ProviderSection.hpp"
#include "Tokvane/Usage/UsageTab.hpp"
#include "tests/interface/support/PopoverModel.hpp"
#include "tests/interface/support/SummaryModelHarness.hpp"

namespace tokvane {
namespace {

using popovertest::PopoverModel;
using popovertest::topPanelAnchor;
using popovertest::waitUntil;

// Each test gets a fresh PopoverModel, so provider fetch counts and stored preferences start anew
// and no test sees another's shown providers or chosen tab.
class PopoverControllerTest : public ::testing::Test {
 protected:
  PopoverModel harness;
};

TEST_F(PopoverControllerTest, OpensAt420By300UntilTheContentReportsItsHeight) {
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  EXPECT_EQ(controller.window()->size(), QSize(420, 300));
  // The content reports its height asynchronously, so the test waits until contentHeight turns
  // positive before comparing the window against the measured total.
  ASSERT_TRUE(waitUntil([&] { return controller.height().contentHeight() > 0; }));
  const double reported = controller.root()->heights().total();
  EXPECT_DOUBLE_EQ(controller.height().contentHeight(), reported);
  // The window takes the reported total rounded up to a whole pixel, so a total of 312.2 would
  // give a height of 313.
  EXPECT_EQ(controller.window()->height(), static_cast<int>(std::ceil(reported)));
  EXPECT_EQ(controller.window()->width(), 420);
}

TEST_F(PopoverControllerTest, ShowingPlacesUnderTheAnchorAndRefreshesStaleLimitsOnce) {
  harness.makePresent(ProviderID::claude);
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  ASSERT_TRUE(waitUntil([&] { return controller.height().contentHeight() > 0; }));
  // Building the controller alone fetches nothing, even with claude present; only show() leads to
  // a fetch.
  EXPECT_EQ(harness.provider(ProviderID::claude).fetches(), 0);
  const PopoverAnchor anchor = topPanelAnchor();
  controller.show(anchor);
  EXPECT_TRUE(controller.isShown());
  EXPECT_EQ(controller.window()->pos(), popoverOrigin(anchor, controller.window()->size()));
  // Showing passes the anchor's visible height to the height policy, so the cap moves from the 600
  // used before any screen to floor(0.8 × 776) = 620.
  EXPECT_DOUBLE_EQ(controller.height().maxHeight(), std::floor(0.8 * 776));
  controller.show(anchor);  // already shown: nothing
  // The wait needs both conditions: the refresh has ended and at least one fetch happened.
  // processEvents then drains queued work, so a stray second fetch would be counted before the
  // exact count of 1 is checked.
  ASSERT_TRUE(
      waitUntil([&] { return !harness.model->isRefreshing() && harness.provider(ProviderID::claude).fetches() >= 1; }));
  QApplication::processEvents();
  EXPECT_EQ(harness.provider(ProviderID::claude).fetches(), 1);
  EXPECT_EQ(harness.provider(ProviderID::codex).fetches(), 0);  // not present

  // Reopened at once, the limits are fresh: no second fetch.
  controller.close();
  controller.show(anchor);
  QApplication::processEvents();
  EXPECT_EQ(harness.provider(ProviderID::claude).fetches(), 1);
}

TEST_F(PopoverControllerTest, EveryCloseRecordsItsTimeOnTheMonotonicClock) {
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  // closedAt stays empty until the first close, and showing does not set it.
  EXPECT_FALSE(controller.closedAt());
  controller.show(topPanelAnchor());
  EXPECT_FALSE(controller.closedAt());
  // The close time is bracketed by two readings of the controller's own Clock, which ties it to
  // that clock rather than to wall time.
  const auto before = PopoverController::Clock::now();
  controller.close();
  EXPECT_FALSE(controller.isShown());
  ASSERT_TRUE(controller.closedAt());
  EXPECT_GE(*controller.closedAt(), before);
  EXPECT_LE(*controller.closedAt(), PopoverController::Clock::now());
  const auto first = *controller.closedAt();
  controller.close();  // not shown: nothing
  EXPECT_EQ(controller.closedAt(), first);
  // Escape closes it too.
  controller.show(topPanelAnchor());
  // sendEvent delivers the key press synchronously, so the close has already happened when isShown
  // is checked. The new close time is no earlier than the first one.
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(controller.window(), &escape);
  EXPECT_FALSE(controller.isShown());
  EXPECT_GE(*controller.closedAt(), first);
}

TEST_F(PopoverControllerTest, ContentTallerThanTheCapOpensAtTheCap) {
  // With every provider present, the content is taller than the 160-pixel cap that the small
  // anchor below imposes.
  for (ProviderID id : allProviders) harness.makePresent(id);
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  ASSERT_TRUE(waitUntil([&] { return controller.height().contentHeight() > 0; }));
  PopoverAnchor small = topPanelAnchor();
  small.available = QRect(0, 24, 1280, 200);  // cap 160
  controller.show(small);
  EXPECT_EQ(controller.window()->height(), 160);
}

TEST_F(PopoverControllerTest, SettingsClosesThePopoverFirst) {
  // The Settings callback records isShown at the moment it runs, so a false value shows the
  // controller closed the popover before it called back.
  bool wasShownWhenCalled = true;
  PopoverController* controllerPointer = nullptr;
  PopoverController controller(
      *harness.model, harness.preferences, [&] { wasShownWhenCalled = controllerPointer->isShown(); },
      harness.locations);
  // The pointer is set only after construction because the lambda needs the controller itself. The
  // callback runs only on a click, by which time the pointer is set.
  controllerPointer = &controller;
  controller.show(topPanelAnchor());
  auto* footer = controller.root()->footer();
  auto buttons = footer->findChildren<QAbstractButton*>();
  QAbstractButton* settings = nullptr;
  // The Settings button is found by its tooltip text, so a change to that tooltip makes the ASSERT
  // below fail. If several buttons share the tooltip, the last one wins.
  for (auto* button : buttons) {
    if (button->toolTip() == QStringLiteral("Settings")) settings = button;
  }
  ASSERT_NE(settings, nullptr);
  settings->click();
  EXPECT_FALSE(wasShownWhenCalled);
  EXPECT_FALSE(controller.isShown());
}

// X11 reports the application going inactive a while after its last
// window went: reopened at once, the popover must not take that late
// deactivation for the user leaving it. Once it has been active, going
// inactive closes it.
TEST_F(PopoverControllerTest, OnlyADeactivationAfterItWasActiveClosesIt) {
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  controller.show(topPanelAnchor());
  // Waiting until the window is active means the controller has seen it active before the close,
  // which sets up the late deactivation case.
  ASSERT_TRUE(waitUntil([&] { return controller.window()->isActiveWindow(); }));
  controller.close();
  controller.show(topPanelAnchor());
  // The late one, before the reopened window is active again.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(controller.isShown());
  ASSERT_TRUE(waitUntil([&] { return controller.window()->isActiveWindow(); }));
  // Only after the window is active again do Active and then Inactive form the sequence that
  // closes it.
  emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
  EXPECT_TRUE(controller.isShown());
  emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(controller.isShown());
}

TEST_F(PopoverControllerTest, TheChosenTabIsRememberedAcrossControllers) {
  {
    // The inner scope destroys the first controller. The choice is then read back from the
    // preferences and restored by a second controller.
    PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
    EXPECT_EQ(controller.root()->tab(), PopoverTab::usage);
    controller.root()->chooseTab(PopoverTab::models);
  }
  EXPECT_EQ(harness.preferences.popoverTab(), PopoverTab::models);
  PopoverController again(*harness.model, harness.preferences, {}, harness.locations);
  EXPECT_EQ(again.root()->tab(), PopoverTab::models);
}

TEST_F(PopoverControllerTest, ReportedHeightIsHeaderPlusContentPlusFooterAndFollowsTheCards) {
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  ASSERT_TRUE(waitUntil([&] { return controller.height().contentHeight() > 0; }));
  const auto emptyHeights = controller.root()->heights();
  EXPECT_DOUBLE_EQ(controller.height().contentHeight(),
                   emptyHeights.header + emptyHeights.content + emptyHeights.footer);
  EXPECT_GT(emptyHeights.header, 0);
  EXPECT_GT(emptyHeights.footer, 0);

  harness.makePresent(ProviderID::claude);
  ProviderLimits limits;
  // Two live windows resetting one hour and one day from now give claude a card with rows, so the
  // content height changes.
  limits.windows.emplace_back("session", "Session", 0.3, 18000, Date::now() + 3600, LimitSource::live());
  limits.windows.emplace_back("weekly", "Weekly", 0.5, 604800, Date::now() + 86400, LimitSource::live());
  harness.setLimits(ProviderID::claude, limits);
  // shownProviders is checked before and after the wait, so the remeasure is shown not to change
  // which provider is displayed.
  ASSERT_EQ(controller.root()->usageTab()->shownProviders(), std::vector<ProviderID>{ProviderID::claude});
  ASSERT_TRUE(waitUntil([&] { return controller.root()->heights().content != emptyHeights.content; }));
  EXPECT_EQ(controller.root()->usageTab()->shownProviders(), std::vector<ProviderID>{ProviderID::claude});
  EXPECT_EQ(controller.window()->height(), static_cast<int>(std::ceil(controller.root()->heights().total())));
}

// Where the popover keeps one size for every tab, each hidden tab is
// measured as it would be shown.
TEST_F(PopoverControllerTest, EveryTabIsMeasuredAsItWouldBeShown) {
  harness.makePresent(ProviderID::claude);
  // A bare PopoverRoot is used without a controller, so no window sizing gets in the way of the
  // measuring.
  PopoverRoot root(*harness.model, harness.preferences, {}, harness.locations);
  root.measureEveryTab();
  // measureEveryTab fills tabHeights asynchronously; the wait lasts until all three entries are
  // positive.
  ASSERT_TRUE(waitUntil([&] {
    const auto& tabs = root.tabHeights();
    return std::all_of(tabs.begin(), tabs.end(), [](double h) { return h > 0; });
  }));
  const std::array<double, 3> measured = root.tabHeights();
  for (const PopoverTab tab : allPopoverTabs) {
    root.chooseTab(tab);
    root.measure();
    // Choosing each tab and measuring it as shown must give the same total that was measured while
    // the tab was hidden, and tabHeights must stay unchanged. The tab index is streamed to
    // identify a failure.
    EXPECT_DOUBLE_EQ(root.heights().total(), measured[static_cast<size_t>(tab)]) << static_cast<int>(tab);
    EXPECT_EQ(root.tabHeights(), measured);
  }
}

TEST_F(PopoverControllerTest, FooterFollowsTheModel) {
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  auto* footer = controller.root()->footer();
  EXPECT_EQ(footer->statusText(), QStringLiteral("Not updated yet"));
  EXPECT_TRUE(footer->showsRefreshButton());
  // A time 125 seconds ago reads as 2 minutes, because whole minutes are counted down. This value
  // also makes the refresh button go.
  footer->setValue({Date::now() - 125, true});
  EXPECT_EQ(footer->statusText(), QStringLiteral("Updated 2m ago"));
  EXPECT_FALSE(footer->showsRefreshButton());
}

}  // namespace
}  // namespace tokvane

namespace tokvane {
namespace {

// The one running timer of a widget with a 30-second period.
QTimer* thirtySecondTimer(QObject& owner) {
  // The search covers direct children only. It returns the first active timer with a 30,000 ms
  // interval, or nullptr, which the callers assert against.
  for (QTimer* timer : owner.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (timer->interval() == 30'000 && timer->isActive()) return timer;
  }
  return nullptr;
}

TEST(UpdatedText, AgesBelowAMinuteReadJustNow) {
  // A fixed instant keeps every case independent of the wall clock.
  const Date now = Date::fromUnix(1767268020);
  struct Case {
    std::optional<Date> lastUpdated;
    std::string text;
  };
  const Case cases[] = {
      {std::nullopt, "Not updated yet"},
      {now, "Updated just now"},
      {now - 59.9, "Updated just now"},
      {now + 120, "Updated just now"},  // the clock moved back
      {now - 60, "Updated 1m ago"},
      {now - 3599, "Updated 59m ago"},
      {now - (2 * 3600 + 5 * 60), "Updated 2h 5m ago"},
      {now - (86400 + 3 * 3600), "Updated 1d 3h ago"},
  };
  // Ages under 60 seconds read "just now", and so do times in the future. Minutes are whole and
  // rounded down, so 3599 seconds gives 59m, and larger ages pair the larger unit with the next
  // one.
  for (const auto& c : cases) EXPECT_EQ(PopoverFooter::updatedText(c.lastUpdated, now), c.text);
}

TEST(PopoverFooter, StatusLineSaysWhenHistoryIsNotSaved) {
  const Date now = Date::fromUnix(1767268020);
  struct Case {
    PopoverFooter::Value value;
    std::string text;
  };
  const Case cases[] = {
      {{now - 125, false, true}, "Updated 2m ago"},
      {{std::nullopt, false, true}, "Not updated yet"},
      {{now - 125, false, false}, "Not saving history: see the log"},
      {{std::nullopt, true, false}, "Not saving history: see the log"},
  };
  // Whenever the third field is false, the line reads the log message whatever the last update
  // was. When it is true, the line shows the age text.
  for (const auto& c : cases) EXPECT_EQ(PopoverFooter::statusLine(c.value, now), c.text);
}

// The footer of a model over a ledger that reads but cannot be written, until
// the ledger is taken up.
TEST(PopoverFooter, FollowsWhetherTheModelSavesHistory) {
  testing::SummaryModelHarness h;
  h.add(ProviderID::claude, "claude-sonnet-4-5", 1, TokenCounts{.uncachedInput = 1000});
  // The model and store are dropped and the ledger is reopened read-only before a new model is
  // built, so the footer starts out with history not saved.
  h.dropModel();
  h.store.reset();
  h.store = std::make_shared<UsageStore>(h.ledger(), UsageStore::Options{.access = UsageStore::Access::readOnly});
  h.makeModel();
  h.publish();
  PopoverRoot root(*h.model, h.preferences, {}, h.locations);
  ASSERT_TRUE(waitUntil([&] { return h.model->lastUpdated().has_value(); }));
  EXPECT_EQ(root.footer()->statusText(), QStringLiteral("Not saving history: see the log"));
  EXPECT_FALSE(root.footer()->value().savesHistory);

  // After the store becomes writable, applying an empty outcome makes the model publish again. The
  // footer's savesHistory then turns true and the age text returns.
  ASSERT_TRUE(h.store->reopenForWriting());
  h.model->applyOutcome(IndexOutcome{});
  ASSERT_TRUE(waitUntil([&] { return root.footer()->value().savesHistory; }));
  EXPECT_EQ(root.footer()->statusText(), QStringLiteral("Updated just now"));
}

TEST(PopoverFooter, TheAgeAdvancesEvery30SecondsWithoutAModelChange) {
  Date now = Date::fromUnix(1767268020);
  PopoverFooter footer({}, {}, {});
  footer.setClock([&now] { return now; });
  // A value 30 seconds old still reads "just now".
  footer.setValue({now - 30, false});
  EXPECT_EQ(footer.statusText(), QStringLiteral("Updated just now"));
  QTimer* ticker = thirtySecondTimer(footer);
  ASSERT_NE(ticker, nullptr);
  now = now + 30;
  // Invoking timeout with a direct connection emits it synchronously on this thread. With no
  // setValue between, only the tick recomputes the text: 60 seconds gives "1m".
  QMetaObject::invokeMethod(ticker, "timeout", Qt::DirectConnection);
  EXPECT_EQ(footer.statusText(), QStringLiteral("Updated 1m ago"));
}

TEST(UsageTab, CountdownsMoveOnEvery30Seconds) {
  popovertest::PopoverModel harness;
  harness.makePresent(ProviderID::claude);
  Date now = Date::fromUnix(1767268020);
  ProviderLimits limits;
  limits.windows.emplace_back("session", "Session", 0.3, 18000, now + 3600, LimitSource::live());
  harness.setLimits(ProviderID::claude, limits);
  UsageTab tab(*harness.model, harness.preferences, harness.locations);
  tab.setClock([&now] { return now; });
  QTimer* ticker = thirtySecondTimer(tab);
  ASSERT_NE(ticker, nullptr);
  now = now + 600;
  QMetaObject::invokeMethod(ticker, "timeout", Qt::DirectConnection);
  ASSERT_EQ(tab.sections().size(), 1u);
  EXPECT_EQ(tab.sections()[0]->value().now, now);
  // The window resets 3600 seconds after the start. Once the fake clock moves 600 seconds and the
  // tick fires, 3000 seconds remain, which reads as 50m, and the section's now matches the fake
  // time.
  EXPECT_EQ(tab.sections()[0]->rows()[0]->value().bar.resetText, "50m");
}

}  // namespace
}  // namespace tokvane
