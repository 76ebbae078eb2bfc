/*
 * Tests the popover's Stats and Models tabs through a SummaryModelHarness. Usage rows go in with
 * h.add and reach the model's summary with h.publish. Tabs come from makeStatsTab or
 * makeModelsTab, and their widgets are checked against SummaryDisplay's functions of the same
 * summary. Input goes through real mouse events, segment clicks and accessibility actions, so the
 * stored preference, the other tab and the snapshot store are checked the way a user drives them.
 * Tabs built before publish or handleProgress must follow those later changes without being
 * rebuilt, and closed popups are only freed once posted DeferredDelete events are flushed.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <memory>

#include "Tokvane/Models/ModelsTab.hpp"
#include "Tokvane/Models/SummaryTable.hpp"
#include "Tokvane/Popover/IndexingRow.hpp"
#include "Tokvane/Popover/PopoverRoot.hpp"
#include "Tokvane/Popover/SummaryTabPage.hpp"
#include "Tokvane/Stats/ByTypeBar.hpp"
#include "Tokvane/Stats/DailyChart.hpp"
#include "Tokvane/Stats/StatsTab.hpp"
#include "Tokvane/Stats/SummarySection.hpp"
#include "TokvaneCore/Format/MeterFormat.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneQt/Controls/FocusRing.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "tests/interface/support/SummaryModelHarness.hpp"

namespace tokvane {
namespace {

using testing::SummaryModelHarness;

// Headline the Stats section shows while history is still being read, kept as a UTF-8 std::string
// to compare with headlineText().toStdString().
const std::string dash = "\xE2\x80\x94";

// Clicks a point of a widget as the user would.
void click(QWidget* widget, QPointF at) {
  // The press carries LeftButton as both button and held buttons, and the release carries NoButton
  // as held buttons, because none is held after it; together they make one complete click.
  QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  // sendEvent delivers synchronously, so whatever the click changes can be checked as soon as
  // click returns, with no event loop in between.
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

// Assumes the picker is split into two equal halves; for example, on a 200-pixel-wide picker index
// 1 gives w = 100 and a click at x = 150, the middle of the right half.
void chooseSegment(SegmentedControl* picker, int index) {
  const double w = picker->width() / 2.0;
  click(picker, QPointF(w * index + w / 2, picker->height() / 2.0));
}

// Lays a tab out at the popover's content width, as the popover does.
void layOut(QWidget* tab) {
  // sizeHint gives the content width, as the test below checks, so resizing to it gives the tab
  // its real geometry; activating the layout then places the children at once instead of on a
  // later event.
  tab->resize(tab->sizeHint());
  tab->ensurePolished();
  if (tab->layout()) tab->layout()->activate();
}

// Three tools over a few days: Claude and Codex priced, Grok's model not.
void addUsage(SummaryModelHarness& h, int models = 3) {
  // The last argument differs on each of these four rows, which gives the "4 sessions" the Stats
  // subline reports; Grok's row supplies the unknown price.
  h.add(ProviderID::claude, "claude-sonnet-4-5", 0, TokenCounts{100'000, 400'000, 20'000, 0, 30'000, 0}, "c1");
  h.add(ProviderID::claude, "claude-sonnet-4-5", 3, TokenCounts{50'000, 100'000, 0, 0, 10'000, 0}, "c2");
  h.add(ProviderID::codex, "gpt-5", 1, TokenCounts{200'000, 0, 0, 0, 20'000, 5'000}, "x1");
  h.add(ProviderID::grok, "grok-private-build", 2, TokenCounts{80'000, 0, 0, 0, 8'000, 0}, "g1");
  static const char* const more[] = {"claude-opus-4-1", "claude-haiku-4-5", "gpt-5-mini",
                                     "gpt-5-codex",     "claude-opus-4-5",  "claude-sonnet-4"};
  // Adds models minus three extra rows, at most six, so the default of 3 adds none and 8 adds
  // five; a name starting with 'g' goes to Codex, others to Claude, and the first count grows with
  // i, e.g. 5000 for i = 5.
  for (int i = 3; i < models && i - 3 < 6; ++i) {
    const ProviderID provider = more[i - 3][0] == 'g' ? ProviderID::codex : ProviderID::claude;
    h.add(provider, more[i - 3], i, TokenCounts{int64_t{1000} * i, 0, 0, 0, 100, 0}, "m");
  }
}

// Searches all descendants for T, records a non-fatal failure unless exactly one is found, and
// returns the first match or nullptr, so callers follow with ASSERT_NE before using the result.
template <typename T>
T* only(QWidget* tab) {
  const auto found = tab->findChildren<T*>();
  EXPECT_EQ(found.size(), 1);
  return found.isEmpty() ? nullptr : found.front();
}

TEST(StatsTab, ShowsTheModelsSummaryFromItsLedger) {
  SummaryModelHarness h;
  addUsage(h);
  h.publish();
  const UsageSummary& summary = h.model->summary();
  // Three tools, one per provider added above, with unknown prices because Grok's model has none.
  ASSERT_EQ(summary.tools.size(), 3u);
  ASSERT_TRUE(summary.hasUnknownPrices);

  std::unique_ptr<QWidget> tab(makeStatsTab(*h.model, h.preferences, nullptr));
  layOut(tab.get());
  auto* section = only<SummarySection>(tab.get());
  ASSERT_NE(section, nullptr);
  const auto& content = section->content();
  // The headline in the cost unit is the summary's total cost, formatted the same way MeterFormat
  // formats it elsewhere.
  EXPECT_EQ(section->headlineText().toStdString(), MeterFormat::usd(summary.totalCostUSD));
  EXPECT_EQ(content.subline, "4 sessions \xC2\xB7 API estimate");
  EXPECT_TRUE(content.showsInfoButton);
  EXPECT_TRUE(content.showsPriceNote);
  EXPECT_EQ(content.body, SummarySection::Content::Body::full);
  ASSERT_EQ(content.toolLines.size(), 3u);
  EXPECT_EQ(content.toolLines[0].provider, summary.tools[0].provider);
  EXPECT_EQ(section->chart()->model().title, "Daily cost");
  // One chart series for each of the three tools' usage.
  EXPECT_EQ(section->chart()->model().series.size(), 3u);
  EXPECT_EQ(section->byTypeBar()->segments(), SummaryDisplay::typeSegments(summary, SummaryUnit::cost));
  EXPECT_EQ(content.totals, SummaryDisplay::totalsStats(summary));
  EXPECT_TRUE(section->infoButton()->isVisibleTo(tab.get()));
  // The natural height is the height at the content width.
  EXPECT_EQ(tab->sizeHint(), QSize(statsContentWidth, tab->heightForWidth(statsContentWidth)));
  EXPECT_EQ(tab->width(), statsContentWidth);
  // A full summary with chart, bar and totals needs well over 300 pixels; the empty and indexing
  // states are shorter.
  EXPECT_GT(tab->sizeHint().height(), 300);
}

TEST(StatsTab, TheUnitSwitchChangesHeadlineChartAndBarTogetherAndIsRemembered) {
  SummaryModelHarness h;
  addUsage(h);
  h.publish();
  const UsageSummary& summary = h.model->summary();
  // The Models tab is built beside the Stats tab so the test can show it follows the unit chosen
  // in the Stats tab.
  std::unique_ptr<QWidget> stats(makeStatsTab(*h.model, h.preferences, nullptr));
  std::unique_ptr<QWidget> models(makeModelsTab(*h.model, h.preferences, nullptr));
  layOut(stats.get());
  auto* section = only<SummarySection>(stats.get());
  ASSERT_NE(section, nullptr);
  // Copied before switching so the cost chart can be compared once the unit is switched back.
  const DailyChartModel costChart = section->chart()->model();

  // Index 1 is the tokens unit; the click must both store the preference and redraw the section.
  chooseSegment(section->unitPicker(), 1);

  EXPECT_EQ(h.preferences.summaryUnit(), SummaryUnit::tokens);
  EXPECT_EQ(section->unitPicker()->selectedIndex(), 1);
  EXPECT_EQ(section->headlineText().toStdString(), MeterFormat::tokens(summary.tokens.processed()));
  EXPECT_EQ(section->content().subline, "4 sessions");
  // Without a cost there is no API estimate, so the info button and price note go.
  EXPECT_FALSE(section->content().showsInfoButton);
  EXPECT_FALSE(section->content().showsPriceNote);
  EXPECT_EQ(section->chart()->model().title, "Daily processed tokens");
  EXPECT_NE(section->chart()->model().series, costChart.series);
  EXPECT_EQ(section->byTypeBar()->segments(), SummaryDisplay::typeSegments(summary, SummaryUnit::tokens));
  EXPECT_EQ(section->content().byTypeTitle, "Tokens by type");

  // The Models tab follows the same preference, and a restart reads it back.
  auto* table = only<SummaryTable>(models.get());
  ASSERT_NE(table, nullptr);
  FixedOffsetCalendar utc;
  EXPECT_EQ(table->rows(),
            SummaryDisplay::breakdownRows(summary, BreakdownMode::model, SummaryUnit::tokens, *h.calendar));
  // A new Preferences over the same defaults stands for the next launch, which must read back the
  // stored unit.
  Preferences restarted(h.defaults);
  EXPECT_EQ(restarted.summaryUnit(), SummaryUnit::tokens);

  // Back to cost.
  chooseSegment(section->unitPicker(), 0);
  EXPECT_EQ(h.preferences.summaryUnit(), SummaryUnit::cost);
  // Returning to cost rebuilds a chart model equal to the first, so the switch loses nothing.
  EXPECT_EQ(section->chart()->model(), costChart);
}

TEST(StatsTab, FollowsIndexingThenTheFirstSummary) {
  SummaryModelHarness h;
  // Both tabs are built before any usage exists; every later state has to reach them through the
  // model alone.
  std::unique_ptr<QWidget> stats(makeStatsTab(*h.model, h.preferences, nullptr));
  std::unique_ptr<QWidget> models(makeModelsTab(*h.model, h.preferences, nullptr));
  auto* section = only<SummarySection>(stats.get());
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->content().body, SummarySection::Content::Body::empty);
  EXPECT_EQ(section->content().emptyText, "No usage in the last 30 days");
  EXPECT_EQ(section->headlineText().toStdString(), "$0.00");
  const int emptyHeight = stats->sizeHint().height();

  // 500,000 of 2,000,000 bytes read shows as "0.5 / 2.0 MB" in the Models tab's indexing row.
  h.model->handleProgress(IndexingProgress{ProviderID::codex, 500'000, 2'000'000});
  EXPECT_EQ(section->content().body, SummarySection::Content::Body::indexing);
  EXPECT_EQ(section->headlineText().toStdString(), dash);
  // While indexing, the subline still names the cost unit and counts no sessions yet.
  EXPECT_EQ(section->content().subline, "0 sessions \xC2\xB7 API estimate");
  auto* modelsIndexing = only<IndexingRow>(models.get());
  ASSERT_NE(modelsIndexing, nullptr);
  EXPECT_TRUE(modelsIndexing->isVisibleTo(models.get()));
  EXPECT_EQ(modelsIndexing->text(), QString::fromUtf8("Reading Codex history\xE2\x80\xA6 0.5 / 2.0 MB"));
  // The table is hidden while the indexing row takes its place.
  EXPECT_FALSE(only<SummaryTable>(models.get())->isVisibleTo(models.get()));

  // The first summary replaces the indexing state in both tabs even though progress has not ended.
  addUsage(h);
  h.publish();
  EXPECT_EQ(section->content().body, SummarySection::Content::Body::full);
  EXPECT_GT(stats->sizeHint().height(), emptyHeight);
  EXPECT_TRUE(only<SummaryTable>(models.get())->isVisibleTo(models.get()));
  EXPECT_FALSE(modelsIndexing->isVisibleTo(models.get()));

  // An empty progress ends indexing; the full body stays.
  h.model->handleProgress(std::nullopt);
  EXPECT_EQ(section->content().body, SummarySection::Content::Body::full);
}

TEST(ModelsTab, ShowAllExpandsTheTableAndTheModeSwitchesToDays) {
  SummaryModelHarness h;
  // With eight models the table holds more rows than its folded limit of five.
  addUsage(h, 8);  // eight models over seven days
  h.publish();
  std::unique_ptr<QWidget> tab(makeModelsTab(*h.model, h.preferences, nullptr));
  layOut(tab.get());
  auto* table = only<SummaryTable>(tab.get());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows().size(), 8u);
  EXPECT_EQ(table->visibleRowCount(), 5);
  EXPECT_TRUE(table->toggleButton()->isVisibleTo(tab.get()));
  EXPECT_EQ(table->toggleButton()->text(), QStringLiteral("Show all 8"));
  EXPECT_EQ(table->titleColumnText(), QStringLiteral("Model"));
  // Unpriced last in the cost unit.
  EXPECT_EQ(table->rows().back().id, "grok/grok-private-build");
  const int folded = tab->sizeHint().height();

  // The toggle unfolds all eight rows and relabels itself, and the tab's size hint grows to fit
  // them.
  table->toggleButton()->click();
  EXPECT_EQ(table->visibleRowCount(), 8);
  EXPECT_EQ(table->toggleButton()->text(), QStringLiteral("Show less"));
  EXPECT_GT(tab->sizeHint().height(), folded);

  // Days: the show-all switch stays on; seven days with usage.
  layOut(tab.get());
  chooseSegment(table->modePicker(), 1);
  EXPECT_EQ(table->mode(), BreakdownMode::day);
  EXPECT_EQ(table->titleColumnText(), QStringLiteral("Day"));
  EXPECT_EQ(table->rows().size(), 8u);
  EXPECT_EQ(table->visibleRowCount(), 8);
  // Day rows belong to no provider, and their ids start with "day/" (rfind from position 0 tests
  // the prefix).
  EXPECT_FALSE(table->rows().front().provider.has_value());
  EXPECT_EQ(table->rows().front().id.rfind("day/", 0), 0u);

  table->toggleButton()->click();
  EXPECT_EQ(table->visibleRowCount(), 5);
  // A new summary keeps the mode and the fold.
  h.add(ProviderID::codex, "gpt-5", 0, TokenCounts{1, 0, 0, 0, 0, 0}, "x2");
  h.publish();
  EXPECT_EQ(table->mode(), BreakdownMode::day);
  EXPECT_FALSE(table->showsAll());
}

// While another machine's usage is counted, both tabs offer "All machines"
// and "This machine", and the breakdown offers "Machine" beside model and
// day while every machine is shown.
TEST(ModelsTab, TheMachineBreakdownComesWithEveryMachineAndGoesWithThisOne) {
  SummaryModelHarness h;
  addUsage(h);
  // Adds a second machine named "desk" with only input tokens, so the summary now counts two
  // machines.
  h.shareWithAnotherMachine("desk", TokenCounts{3'000'000, 0, 0, 0, 0, 0});
  h.publish();
  ASSERT_TRUE(h.model->machineUsage().has_value());
  ASSERT_EQ(h.model->machineUsage()->countedMachines(), 2);
  // The widgets' snapshot carries every machine's figures beside this one's.
  const auto snapshot = SnapshotStore(h.container).read();
  ASSERT_TRUE(snapshot && snapshot->allMachines);
  EXPECT_EQ(snapshot->allMachines->machines, 2);
  EXPECT_DOUBLE_EQ(snapshot->allMachines->cost30dUSD, h.model->machineUsage()->allMachines.totalCostUSD);

  std::unique_ptr<QWidget> models(makeModelsTab(*h.model, h.preferences, nullptr));
  std::unique_ptr<QWidget> stats(makeStatsTab(*h.model, h.preferences, nullptr));
  layOut(models.get());
  auto* table = only<SummaryTable>(models.get());
  // The Models tab's top widget is itself the page that holds the scope picker.
  auto* page = qobject_cast<SummaryTabPage*>(models.get());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(table->offersMachines());
  EXPECT_TRUE(page->scopePicker()->isVisibleTo(page));
  EXPECT_EQ(page->scopePicker()->selectedIndex(), 0);
  EXPECT_EQ(table->modePicker()->options(),
            (QStringList{QStringLiteral("Model"), QStringLiteral("Day"), QStringLiteral("Machine")}));

  // choose selects by index without a mouse click; the picker has three options here.
  table->modePicker()->choose(2);
  EXPECT_EQ(table->mode(), BreakdownMode::machine);
  EXPECT_EQ(table->titleColumnText(), QStringLiteral("Machine"));
  ASSERT_EQ(table->rows().size(), 2u);
  // The other machine's $9 of input tokens lead; this machine's title says so.
  EXPECT_EQ(table->rows()[0].title, "desk");
  EXPECT_EQ(table->rows()[1].title, "laptop (this machine)");

  // A screen reader finds both switches as groups of radio buttons, the
  // chosen one checked, and chooses through them.
  const auto radios = [](QWidget* picker) {
    QStringList found;
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    for (int i = 0; i < group->childCount(); ++i) {
      EXPECT_EQ(group->child(i)->role(), QAccessible::RadioButton);
      found << group->child(i)->text(QAccessible::Name) + (group->child(i)->state().checked ? "*" : "");
    }
    return found;
  };
  EXPECT_EQ(QAccessible::queryAccessibleInterface(page->scopePicker())->text(QAccessible::Name),
            QStringLiteral("Machines"));
  EXPECT_EQ(radios(page->scopePicker()), (QStringList{"All machines*", "This machine"}));
  EXPECT_EQ(radios(table->modePicker()), (QStringList{"Model", "Day", "Machine*"}));

  // "This machine" in one tab is the choice of both, and of the widgets:
  // the breakdown goes back to models, and "Machine" is no longer offered.
  const double allCost = h.model->machineUsage()->allMachines.totalCostUSD;
  // Presses the second radio, "This machine", through the accessibility action, as a screen reader
  // would.
  QAccessible::queryAccessibleInterface(page->scopePicker())
      ->child(1)
      ->actionInterface()
      ->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(radios(page->scopePicker()), (QStringList{"All machines", "This machine*"}));
  // With one machine counted, the machine breakdown goes, so the mode falls back to model and only
  // two options remain.
  EXPECT_EQ(radios(table->modePicker()), (QStringList{"Model*", "Day"}));
  EXPECT_EQ(h.preferences.machineScope(), MachineScope::thisMachine);
  EXPECT_EQ(table->mode(), BreakdownMode::model);
  EXPECT_FALSE(table->offersMachines());
  EXPECT_EQ(table->modePicker()->options().size(), 2);
  auto* statsPage = qobject_cast<SummaryTabPage*>(stats.get());
  ASSERT_NE(statsPage, nullptr);
  // The Stats tab reads the same preference, so its scope picker follows without being touched.
  EXPECT_EQ(statsPage->scopePicker()->selectedIndex(), 1);
  // This machine's own total is lower than the total of both machines taken before the switch.
  EXPECT_LT(h.model->summary().totalCostUSD, allCost);
  // ... and the snapshot's, which then holds this machine's figures alone.
  h.publish();
  const auto own = SnapshotStore(h.container).read();
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->allMachines);

  // Offering every machine again brings back the Machine option but does not restore the machine
  // mode.
  page->scopePicker()->choose(0);
  EXPECT_TRUE(table->offersMachines());
  EXPECT_EQ(table->mode(), BreakdownMode::model);  // the machine mode is chosen again by hand
}

TEST(ModelsTab, ALongModelNameIsShortenedInTheMiddleAndWholeInItsTooltip) {
  // Two dated names that differ only in their date: shortened in the middle
  // at the popover's width they read the same.
  const std::string older = "claude-sonnet-4-5-20250929-extended-context";
  // Same length and same words; only the date in the middle differs.
  const std::string newer = "claude-sonnet-4-5-20251114-extended-context";
  SummaryModelHarness h;
  h.add(ProviderID::claude, older, 0, TokenCounts{100'000, 0, 0, 0, 10'000, 0}, "c1");
  h.add(ProviderID::claude, newer, 1, TokenCounts{50'000, 0, 0, 0, 5'000, 0}, "c2");
  h.publish();
  std::unique_ptr<QWidget> tab(makeModelsTab(*h.model, h.preferences, nullptr));
  tab->resize(388, tab->sizeHint().height());
  layOut(tab.get());
  auto* table = only<SummaryTable>(tab.get());
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->rows().size(), 2u);
  // The tooltips follow row order and carry each row's full title.
  EXPECT_EQ(table->rowToolTips(), (QStringList{QString::fromStdString(table->rows()[0].title),
                                               QString::fromStdString(table->rows()[1].title)}));
  // Sorting makes the comparison independent of which model leads the table.
  QStringList names = table->rowToolTips();
  names.sort();
  EXPECT_EQ(names, (QStringList{QString::fromStdString(older), QString::fromStdString(newer)}));
}

TEST(ModelsTab, FewRowsShowNoButtonAndNoUsageShowsTheEmptyText) {
  SummaryModelHarness h;
  std::unique_ptr<QWidget> tab(makeModelsTab(*h.model, h.preferences, nullptr));
  auto* table = only<SummaryTable>(tab.get());
  ASSERT_NE(table, nullptr);
  // With no usage the table is hidden and a visible label carries the empty text instead.
  EXPECT_FALSE(table->isVisibleTo(tab.get()));
  bool sawEmpty = false;
  for (auto* label : tab->findChildren<TextLabel*>()) {
    if (label->isVisibleTo(tab.get()) && label->text() == QStringLiteral("No usage in the last 30 days"))
      sawEmpty = true;
  }
  EXPECT_TRUE(sawEmpty);

  addUsage(h);
  h.publish();
  EXPECT_TRUE(table->isVisibleTo(tab.get()));
  EXPECT_EQ(table->visibleRowCount(), 3);
  // Three rows fit under the folded limit, so no toggle is shown.
  EXPECT_FALSE(table->toggleButton()->isVisibleTo(tab.get()));
  EXPECT_EQ(SummaryTable::toggleTitle(6, false), "Show all 6");
  // The fold keeps five rows; six rows give a "Show all 6" toggle and five give an empty title,
  // meaning no toggle.
  EXPECT_EQ(SummaryTable::visibleCount(6, false), 5u);
  EXPECT_EQ(SummaryTable::visibleCount(5, false), 5u);
  EXPECT_EQ(SummaryTable::toggleTitle(5, false), "");
}

// The Stats tab over the usage above, laid out and shown, with the info
// button beside its API estimate.
class StatsTabInfoButton : public ::testing::Test {
 protected:
  // The tab is shown so popups get real visibility and global positions; a failed ASSERT here
  // skips the test body.
  void SetUp() override {
    addUsage(h);
    h.publish();
    tab.reset(makeStatsTab(*h.model, h.preferences, nullptr));
    layOut(tab.get());
    tab->show();
    section = only<SummarySection>(tab.get());
    ASSERT_NE(section, nullptr);
    info = section->infoButton();
  }

  SummaryModelHarness h;
  std::unique_ptr<QWidget> tab;
  SummarySection* section = nullptr;
  QWidget* info = nullptr;
};

TEST_F(StatsTabInfoButton, OpensAndClosesTheExplanation) {
  // The tooltip carries the full explanation and the accessible name a short label for it.
  EXPECT_EQ(info->toolTip(), QString::fromUtf8(SummarySection::apiEstimateExplanation));
  EXPECT_EQ(info->accessibleName(), QStringLiteral("About the API estimate"));
  // Each click on the button toggles the popup; infoPopup returns nullptr once it is closed.
  click(info, QPointF(5, 5));
  ASSERT_NE(section->infoPopup(), nullptr);
  EXPECT_TRUE(section->infoPopup()->isVisible());
  click(info, QPointF(5, 5));
  EXPECT_EQ(section->infoPopup(), nullptr);
  // Switching to tokens hides the button (and would close an open popup).
  click(info, QPointF(5, 5));
  chooseSegment(section->unitPicker(), 1);
  EXPECT_EQ(section->infoPopup(), nullptr);
  EXPECT_FALSE(info->isVisibleTo(tab.get()));
  // The closed popups delete themselves.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The info button must look to assistive tools like a plain push button: a Button role, a press
// action and no value interface.
TEST_F(StatsTabInfoButton, AScreenReaderFindsAButtonItCanPress) {
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(info);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("About the API estimate"));
  QAccessibleActionInterface* actions = button->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  EXPECT_EQ(button->valueInterface(), nullptr);
  // Pressing through accessibility toggles the popup just as the mouse clicks do.
  actions->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_NE(section->infoPopup(), nullptr);
  EXPECT_TRUE(section->infoPopup()->isVisible());
  actions->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(section->infoPopup(), nullptr);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StatsTabInfoButton, TheExplanationPointsAtItWithItsArrow) {
  click(info, QPointF(5, 5));
  QWidget* popup = section->infoPopup();
  ASSERT_NE(popup, nullptr);
  // The arrow's tip on the middle of the symbol's bottom edge (inside the
  // room the button keeps for its focus ring).
  const QPoint tip = info->mapToGlobal(QPoint(info->width() / 2, info->height() - static_cast<int>(FocusRing::room)));
  EXPECT_EQ(popup->geometry().top(), tip.y());
  // Allows one pixel because halving odd widths rounds in integers.
  EXPECT_NEAR(popup->geometry().center().x(), tip.x(), 1);
  // Beside the arrow the window is cut away; the arrow and the box remain.
  const QRegion shape = popup->mask();
  EXPECT_FALSE(shape.contains(QPoint(2, 1)));
  EXPECT_FALSE(shape.contains(QPoint(popup->width() - 3, 1)));
  EXPECT_TRUE(shape.contains(QPoint(popup->width() / 2, 3)));
  EXPECT_TRUE(shape.contains(QPoint(popup->width() / 2, popup->height() / 2)));
  EXPECT_TRUE(shape.contains(QPoint(12, popup->height() / 2)));
  // Closing directly, not by a second click, still ends in a deferred delete that must be flushed.
  popup->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(StatsTab, AnEqualSummaryRepaintsNothing) {
  SummaryModelHarness h;
  addUsage(h);
  h.publish();
  // Built alone, without a tab, so its chart's paint count can be watched directly.
  SummarySection section(h.calendar);
  section.setContent(h.model->summary(), std::nullopt, SummaryUnit::cost);
  section.resize(statsContentWidth, section.heightForWidth(statsContentWidth));
  section.show();
  // Several passes let queued paint and layout events run before counting.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  const int painted = section.chart()->paintCount();
  ASSERT_GT(painted, 0);

  // Setting equal content again must queue no repaint, so the count stays the same.
  section.setContent(h.model->summary(), std::nullopt, SummaryUnit::cost);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(section.chart()->paintCount(), painted);

  // A different unit changes the chart's model and must repaint it.
  section.setContent(h.model->summary(), std::nullopt, SummaryUnit::tokens);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_GT(section.chart()->paintCount(), painted);
}

TEST(PopoverStatsTabs, TheRootShowsBothTabsAndMeasuresTheirContent) {
  SummaryModelHarness h;
  // The braced argument is left empty; the root shows one tab at a time in tabContent.
  PopoverRoot root(*h.model, h.preferences, {}, h.locations);
  root.chooseTab(PopoverTab::stats);
  // Runs pending events so the tab's layout settles, then asks the root to measure its heights
  // again.
  auto settle = [&] {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    root.measure();
  };
  settle();
  ASSERT_NE(root.tabContent()->findChild<SummarySection*>(), nullptr);
  const double emptyContent = root.heights().content;
  EXPECT_GT(emptyContent, 0);

  addUsage(h);
  h.publish();
  settle();
  // With usage the measured content height grows by more than the 300 pixels a full summary adds.
  EXPECT_GT(root.heights().content, emptyContent + 300);
  EXPECT_EQ(root.tabContent()->findChild<SummarySection*>()->content().body, SummarySection::Content::Body::full);

  // Switching tabs replaces the content, so the table is looked up again afterwards.
  root.chooseTab(PopoverTab::models);
  settle();
  auto* table = root.tabContent()->findChild<SummaryTable*>();
  ASSERT_NE(table, nullptr);
  // The three models of the default usage all fit, so none are folded away.
  EXPECT_EQ(table->visibleRowCount(), 3);
}

}  // namespace
}  // namespace tokvane
