// What a screen reader finds in the popover: its window under the
// application while it is shown, named and announced as a window, the tab
// picker's tabs with the shown one selected, a name of its own for every
// control of each tab, and the painted limit rows, indexing bar and chart
// with their labels and values.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <functional>

#include "Tokvane/Popover/IndexingRow.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/Popover/PopoverRoot.hpp"
#include "Tokvane/Usage/UsageTab.hpp"
#include "Tokvane/Stats/DailyChart.hpp"
#include "Tokvane/Usage/LimitRow.hpp"
#include "TokvaneQt/Appearance/DynamicColor.hpp"
#include "tests/interface/support/PopoverModel.hpp"
#include "tests/support/AccessibleControls.hpp"

namespace tokvane {
namespace {

using popovertest::PopoverModel;
using popovertest::topPanelAnchor;
using popovertest::waitUntil;

// Fixed reference time for the limit bars, so "resets in" does not depend on the clock: now + 7800
// s reads as 2h 10m.
const Date now = Date::fromUnix(1767225600);

// The first interface under `root`, depth first, that `match` accepts.
QAccessibleInterface* find(QAccessibleInterface* root, const std::function<bool(QAccessibleInterface*)>& match) {
  // A null root, which child(i) may also return, ends that branch.
  if (root == nullptr) return nullptr;
  // Preorder search: the root is tested before its children, so the shallowest first match in
  // child order wins.
  if (match(root)) return root;
  for (int i = 0; i < root->childCount(); ++i) {
    if (QAccessibleInterface* found = find(root->child(i), match)) return found;
  }
  return nullptr;
}

TEST(PopoverAccessibility, TheShownPopoverIsInTheApplicationsTreeWithItsTabs) {
  PopoverModel harness;
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  // Waits until the height model has laid out content before the popover is shown.
  ASSERT_TRUE(waitUntil([&] { return controller.height().contentHeight() > 0; }));
  controller.show(topPanelAnchor());
  ASSERT_TRUE(controller.isShown());

  QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
  ASSERT_NE(application, nullptr);
  QAccessibleInterface* popover = QAccessible::queryAccessibleInterface(controller.window());
  ASSERT_NE(popover, nullptr);
  // The shown popover's window must be a direct child of the application's accessible interface.
  EXPECT_GE(application->indexOfChild(popover), 0) << "the popover's window is not among the application's children";

  QAccessibleInterface* tabs =
      find(application, [](QAccessibleInterface* i) { return i->role() == QAccessible::PageTabList; });
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->text(QAccessible::Name), QStringLiteral("View"));
  QStringList names;
  QStringList selected;
  // Every child must be a page tab; its name and selected state are collected.
  for (int i = 0; i < tabs->childCount(); ++i) {
    EXPECT_EQ(tabs->child(i)->role(), QAccessible::PageTab);
    names.append(tabs->child(i)->text(QAccessible::Name));
    if (tabs->child(i)->state().selected) selected.append(tabs->child(i)->text(QAccessible::Name));
  }
  EXPECT_EQ(names, (QStringList{QStringLiteral("Usage"), QStringLiteral("Stats"), QStringLiteral("Models")}));
  // Exactly one tab starts selected, and it is Usage.
  EXPECT_EQ(selected, QStringList{QStringLiteral("Usage")});

  // Choosing a tab through the tree shows it, and the mark follows.
  tabs->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Pressing tab 1 through its action interface moves the selected state from tab 0 to tab 1.
  EXPECT_TRUE(tabs->child(1)->state().selected);
  EXPECT_FALSE(tabs->child(0)->state().selected);

  controller.close();
  EXPECT_FALSE(controller.isShown());
}

TEST(PopoverAccessibility, TheWindowIsAnnouncedAndEachTabsControlsHaveNamesOfTheirOwn) {
  PopoverModel harness;
  ProviderLimits denied;
  // Denied status with two windows, so each card offers a Retry link next to its readings.
  denied.status = ProviderStatus::accessDenied;
  denied.windows.emplace_back("session", "Session", 0.42, 18000, Date::now() + 7800, LimitSource::live());
  denied.windows.emplace_back("weekly", "Weekly", 0.4, 604800, std::nullopt, LimitSource::live());
  for (ProviderID id : {ProviderID::claude, ProviderID::codex}) {
    harness.makePresent(id);
    harness.setLimits(id, denied);
    // Every fetch the popover starts is denied too.
    for (int i = 0; i < 20; ++i) harness.provider(id).enqueue(denied);
  }
  PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
  // Waits for both providers' cards before showing, so each tab's controls exist.
  ASSERT_TRUE(waitUntil([&] { return controller.root()->usageTab()->shownProviders().size() == 2; }));
  controller.show(topPanelAnchor());
  // Counts focusable controls whose name starts with "Retry "; each denied card contributes one.
  const auto shownRetries = [&] {
    int shown = 0;
    for (const auto& control : testing::focusableControls(controller.window()))
      shown += control.name.startsWith(QStringLiteral("Retry ")) ? 1 : 0;
    return shown;
  };
  ASSERT_TRUE(waitUntil([&] { return shownRetries() == 2; }));

  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(controller.window());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), QStringLiteral("Tokvane"));

  QAccessibleInterface* tabs =
      find(window, [](QAccessibleInterface* i) { return i->role() == QAccessible::PageTabList; });
  ASSERT_NE(tabs, nullptr);
  // Each tab is selected through accessibility, then its controls must be present and uniquely,
  // non-emptily named.
  for (int tab = 0; tab < tabs->childCount(); ++tab) {
    const QString title = tabs->child(tab)->text(QAccessible::Name);
    SCOPED_TRACE(title.toStdString());
    tabs->child(tab)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QApplication::processEvents();
    const std::vector<testing::AccessibleControl> controls = testing::focusableControls(controller.window());
    EXPECT_FALSE(controls.empty());
    EXPECT_EQ(testing::emptyOrRepeatedNames(controls), QStringList()) << ::testing::PrintToString(controls);
    // Only the Usage tab has provider-specific names to check.
    if (title != QStringLiteral("Usage")) continue;
    // Each card's links say which provider they act on; the texts shown
    // stay "Manage usage ↗" and "Retry".
    QStringList names;
    for (const auto& control : controls) names << control.name;
    for (const char* name : {"Manage Claude usage", "Manage Codex usage", "Retry Claude limits", "Retry Codex limits"})
      EXPECT_TRUE(names.contains(QLatin1String(name))) << name << " among " << names.join(", ").toStdString();
  }
  controller.close();
}

TEST(PopoverAccessibility, PaintedReadingsHaveTheirLabelsAndValues) {
  // 0.4 used leaves 60%, with no reset date, so the name omits "resets in".
  const LimitBarModel sixtyLeft(LimitWindow("w", "Weekly", 0.4, 604800, std::nullopt, LimitSource::live()), now);
  // 0.42 used leaves 58%; the reset at now + 7800 s gives "resets in 2h 10m".
  const LimitBarModel resetSoon(LimitWindow("s", "Session", 0.42, 18000, now + 7800, LimitSource::live()), now);
  LimitRow weekly({"Weekly", sixtyLeft, fixedColor(Qt::red), false});
  LimitRow session({"Session", resetSoon, fixedColor(Qt::red), false});
  IndexingRow indexing;
  // 500,000 of 2,000,000 is 25%, named as 0.5 / 2.0 MB.
  indexing.setProgress(IndexingProgress{ProviderID::codex, 500'000, 2'000'000});
  DailyChart chart;
  DailyChartModel chartModel;
  // A model with only a title: the chart's name is the title, and its value is empty.
  chartModel.title = "Daily cost";
  chart.setModel(chartModel);

  // A bar only shows its amount: its value is a text, and it offers no
  // value interface, which would bring Increase and Decrease actions that
  // do nothing.
  struct Reading {
    QAccessible::Role role;
    QString name;
    QString value;
    int children;
  };
  // Fails if the interface exposes a value interface or Increase/Decrease actions, then returns
  // its role, name, value and child count.
  const auto read = [](QAccessibleInterface* accessible) {
    EXPECT_EQ(accessible->valueInterface(), nullptr);
    if (QAccessibleActionInterface* actions = accessible->actionInterface()) {
      EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::increaseAction()));
      EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::decreaseAction()));
    }
    return Reading{accessible->role(), accessible->text(QAccessible::Name), accessible->text(QAccessible::Value),
                   accessible->childCount()};
  };
  // The indexing bar and chart sit inside their widgets, so their interface is found by role;
  // limit rows use the widget's own interface.
  const auto withRole = [](QWidget* widget, QAccessible::Role role) {
    return find(QAccessible::queryAccessibleInterface(widget),
                [role](QAccessibleInterface* i) { return i->role() == role; });
  };
  QAccessibleInterface* indexingBar = withRole(&indexing, QAccessible::ProgressBar);
  QAccessibleInterface* plot = withRole(&chart, QAccessible::Chart);
  ASSERT_NE(indexingBar, nullptr);
  ASSERT_NE(plot, nullptr);
  // Every reading expects zero children, so screen readers see each bar as a single element.
  const struct {
    const char* name;
    QAccessibleInterface* accessible;
    Reading expected;
  } cases[] = {
      {"limit row without reset",
       QAccessible::queryAccessibleInterface(&weekly),
       {QAccessible::ProgressBar, QStringLiteral("Weekly, 60% left"), QStringLiteral("60% left"), 0}},
      {"limit row with reset",
       QAccessible::queryAccessibleInterface(&session),
       {QAccessible::ProgressBar, QStringLiteral("Session, 58% left, resets in 2h 10m"), QStringLiteral("58% left"),
        0}},
      {"indexing bar",
       indexingBar,
       {QAccessible::ProgressBar, QString::fromUtf8("Reading Codex history\xE2\x80\xA6 0.5 / 2.0 MB"),
        QStringLiteral("25%"), 0}},
      {"daily chart", plot, {QAccessible::Chart, QStringLiteral("Daily cost"), QString(), 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reading got = read(c.accessible);
    EXPECT_EQ(got.role, c.expected.role);
    EXPECT_EQ(got.name, c.expected.name);
    EXPECT_EQ(got.value, c.expected.value);
    EXPECT_EQ(got.children, c.expected.children);
  }

  // A new reading is read at once.
  indexing.setProgress(IndexingProgress{ProviderID::codex, 1'500'000, 2'000'000});
  // 1,500,000 of 2,000,000 reads as 75% straight away, with no events processed in between.
  EXPECT_EQ(read(indexingBar).value, QStringLiteral("75%"));
}

}  // namespace
}  // namespace tokvane
