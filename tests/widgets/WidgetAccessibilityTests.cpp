// What a screen reader finds in a desktop widget: its texts, one element per
// limit cell with the cell's texts read as one, the sparkline's label, and
// a refresh button that the keyboard reaches and presses.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <vector>

#include "TokvaneWidgets/Display/WidgetSpeech.hpp"
#include "TokvaneWidgets/Host/DesktopWidgetWindow.hpp"
#include "TokvaneWidgets/Host/GalleryWindow.hpp"
#include "TokvaneWidgets/Views/WidgetPainter.hpp"
#include "tests/support/AccessibleControls.hpp"

namespace tokvane::widgets {

// Found by argument lookup, so beside the type's namespace, not in the
// file's unnamed one.
std::ostream& operator<<(std::ostream& out, const SpokenPart& part);
// Lets gtest print a SpokenPart on failure; the name is picked by the kind's integer value, so
// this array's order must follow Kind's declaration order.
std::ostream& operator<<(std::ostream& out, const SpokenPart& part) {
  const char* kinds[] = {"text", "cell", "chart"};
  return out << kinds[static_cast<int>(part.kind)] << " \"" << part.name << "\"";
}

namespace {

using Kind = SpokenPart::Kind;

// The id is copied from label before label is moved into the cell, so this order matters. A
// countdown, when given, is built not running with its text fixed, and that text is read as it
// stands.
WindowCell cell(std::string label, std::string percent, std::optional<std::string> countdown) {
  WindowCell made;
  made.id = label;
  made.label = std::move(label);
  made.percentLeftText = std::move(percent);
  if (countdown) made.countdown = Countdown{false, Date(), *countdown};
  return made;
}

// A non-empty small widget for Claude whose cells are exactly the given windows; its spoken parts
// open with the provider's name.
WidgetModel smallModel(std::vector<WindowCell> windows) {
  WidgetModel model;
  model.kind = WidgetKind::small;
  model.empty = false;
  model.provider = ProviderID::claude;
  model.windows = std::move(windows);
  return model;
}

// Claude's row has two cells; Codex's has none but a no-limits text, read in place of cells. The
// cost line and thirty daily costs are set for both kinds, yet only large reads them.
WidgetModel listModel(WidgetKind kind) {
  WidgetModel model;
  model.kind = kind;
  model.empty = false;
  ProviderRow claude;
  claude.provider = ProviderID::claude;
  claude.cells = {cell("Session", "58%", "2h 10m"), cell("Weekly", "60%", std::nullopt)};
  ProviderRow codex;
  codex.provider = ProviderID::codex;
  codex.noLimitsText = "Codex \xC2\xB7 unreachable";
  model.rows = {claude, codex};
  model.costLine = "Today $6.50 \xC2\xB7 30 days $292.60 (API estimate)";
  model.dailyCost = std::vector<double>(30, 1.0);
  return model;
}

// The cases fix the reading order: small reads the provider, its cells, then note, cost line and
// stale text; medium and large open with "Tokvane" and read each row's provider then its cells or
// no-limits text; large then adds the cost line and the chart's label.
TEST(WidgetSpeech, EachKindReadsItsTextsCellsAndChart) {
  WidgetModel stale = smallModel({});
  stale.note = "Sign in needed";
  stale.costLine = "30 days $71.20";
  stale.staleText = "Updated 2 hr. ago";
  // Only the kind is set; a default model is read as the empty state, one text whatever the kind.
  WidgetModel empty;
  empty.kind = WidgetKind::large;

  const struct {
    const char* name;
    WidgetModel model;
    std::vector<SpokenPart> expected;
  } cases[] = {
      {"empty", empty, {{Kind::text, "Open Tokvane to start"}}},
      {"small, read as the popover reads a limit",
       smallModel({cell("Session", "58%", "2h 10m"), cell("Weekly", "60%", std::nullopt)}),
       {{Kind::text, "Claude"}, {Kind::cell, "Session, 58% left, resets in 2h 10m"}, {Kind::cell, "Weekly, 60% left"}}},
      {"small without windows, stale",
       stale,
       {{Kind::text, "Claude"},
        {Kind::text, "Sign in needed"},
        {Kind::text, "30 days $71.20"},
        {Kind::text, "Updated 2 hr. ago"}}},
      {"medium, read as the popover reads a limit",
       listModel(WidgetKind::medium),
       {{Kind::text, "Tokvane"},
        {Kind::text, "Claude"},
        {Kind::cell, "Session, 58% left, resets in 2h 10m"},
        {Kind::cell, "Weekly, 60% left"},
        {Kind::text, "Codex \xC2\xB7 unreachable"}}},
      {"large adds the cost line and the sparkline",
       listModel(WidgetKind::large),
       {{Kind::text, "Tokvane"},
        {Kind::text, "Claude"},
        {Kind::cell, "Session, 58% left, resets in 2h 10m"},
        {Kind::cell, "Weekly, 60% left"},
        {Kind::text, "Codex \xC2\xB7 unreachable"},
        {Kind::text, "Today $6.50 \xC2\xB7 30 days $292.60 (API estimate)"},
        {Kind::chart, "Daily cost, last 30 days"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A default Date serves as the clock because every countdown in these cases has fixed text.
    EXPECT_EQ(spokenParts(c.model, Date()), c.expected);
  }
}

// A running countdown shows h:mm:ss or m:ss but is spoken in whole minutes, rounded down: 7290 s
// before the reset shows 2:01:30 and reads "2h 1m", 65 s reads "1m", 5 s reads "<1m". At or past
// the reset both forms stop at zero and "now".
TEST(WidgetSpeech, ARunningCountdownIsReadAtTheClockInThePopoversWords) {
  WindowCell running = cell("Session", "58%", std::nullopt);
  const Date reset = Date::fromUnix(1767225600);
  running.countdown = Countdown{true, reset, ""};
  const struct {
    double before;
    const char* shown;
    const char* spoken;
  } cases[] = {
      {2 * 3600 + 90, "2:01:30", "Session, 58% left, resets in 2h 1m"},
      {65, "1:05", "Session, 58% left, resets in 1m"},
      {5, "0:05", "Session, 58% left, resets in <1m"},
      {0, "0:00", "Session, 58% left, resets now"},
      {-30, "0:00", "Session, 58% left, resets now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(running.countdown->text(reset - c.before), c.shown);
    EXPECT_EQ(spokenCell(running, reset - c.before), c.spoken);
  }
}

// One accessible child as the tests compare it; the defaulted equality lets EXPECT_EQ compare
// whole trees, and the operator below prints an entry on failure.
struct TreeEntry {
  QAccessible::Role role;
  QString name;
  friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

std::ostream& operator<<(std::ostream& out, const TreeEntry& entry) {
  return out << "{role " << entry.role << ", " << entry.name.toStdString() << "}";
}

// Lists the widget's direct accessible children in order, skipping any marked invisible, so a
// hidden refresh button drops out of the list.
std::vector<TreeEntry> treeOf(QWidget* widget) {
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
  std::vector<TreeEntry> entries;
  for (int i = 0; i < accessible->childCount(); ++i) {
    QAccessibleInterface* child = accessible->child(i);
    if (child->state().invisible) continue;
    entries.push_back({child->role(), child->text(QAccessible::Name)});
  }
  return entries;
}

// For the large list model the tree opens with the "Tokvane" and "Claude" texts, so index 2 is
// Claude's first cell read as one text; it ends with the chart and then the refresh button.
TEST(WidgetWindowAccessibility, TheTreeHoldsThePaintedPartsAndTheRefreshButton) {
  DesktopWidgetWindow window(WidgetKind::large, false);
  window.setModel(listModel(WidgetKind::large), Date());
  window.show();
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&window);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Window);
  const std::vector<TreeEntry> tree = treeOf(&window);
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree.back(), (TreeEntry{QAccessible::Button, QStringLiteral("Refresh")}));
  EXPECT_EQ(tree[tree.size() - 2], (TreeEntry{QAccessible::Chart, QStringLiteral("Daily cost, last 30 days")}));
  EXPECT_EQ(tree[2], (TreeEntry{QAccessible::StaticText, QStringLiteral("Session, 58% left, resets in 2h 10m")}));

  // The button sits where the symbol is painted.
  QAbstractButton* refresh = window.refreshButton();
  // The painter's rect is fractional; toAlignedRect rounds it to whole pixels before it is
  // compared with the button's geometry at the kind's size from info.
  const auto& size = info(WidgetKind::large);
  EXPECT_EQ(refresh->geometry(),
            WidgetPainter::refreshButtonRect(window.model(), QSizeF(size.width, size.height)).toAlignedRect());
  EXPECT_FALSE(refresh->geometry().isEmpty());

  // The empty state shows no button: nothing to reach.
  WidgetModel empty;
  empty.kind = WidgetKind::large;
  // Swapping the empty model into the same window hides the button, so the filtered tree holds
  // only the empty-state text.
  window.setModel(empty, Date());
  EXPECT_EQ(treeOf(&window),
            (std::vector<TreeEntry>{{QAccessible::StaticText, QStringLiteral("Open Tokvane to start")}}));
  EXPECT_FALSE(refresh->isVisible());
}

// Each window's focusable controls, in order, must carry accessible names that tell them apart,
// though the gallery's three buttons show the same visible text.
TEST(WidgetWindowAccessibility, EachWindowsControlsHaveNamesOfTheirOwn) {
  GalleryWindow gallery;
  gallery.show();
  DesktopWidgetWindow widget(WidgetKind::large, false);
  widget.setModel(listModel(WidgetKind::large), Date());
  widget.show();
  const struct {
    const char* name;
    QWidget* window;
    QString title;
    std::vector<testing::AccessibleControl> controls;
  } cases[] = {
      {"gallery",
       &gallery,
       QStringLiteral("Tokvane Widgets"),
       {{QAccessible::Button, QStringLiteral("Add small widget")},
        {QAccessible::Button, QStringLiteral("Add medium widget")},
        {QAccessible::Button, QStringLiteral("Add large widget")}}},
      {"large widget", &widget, QString(), {{QAccessible::Button, QStringLiteral("Refresh")}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(c.window);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    // An empty title skips the name check, as for the widget, whose window name is not asserted.
    if (!c.title.isEmpty()) {
      EXPECT_EQ(window->text(QAccessible::Name), c.title);
    }
    EXPECT_EQ(testing::focusableControls(c.window), c.controls);
  }
  // The buttons still show "Add".
  for (WidgetKind kind : allWidgetKinds) EXPECT_EQ(gallery.addButton(kind)->text(), QStringLiteral("Add"));
}

// The refresh button must take Tab focus and come right after the window in the focus chain. Space
// is sent as press then release, Return and Enter as a press alone, and each must emit
// refreshClicked exactly once.
TEST(WidgetWindowAccessibility, TabReachesRefreshAndSpaceOrReturnPressIt) {
  DesktopWidgetWindow window(WidgetKind::small, false);
  window.setModel(smallModel({cell("Session", "58%", "2h 10m")}), Date());
  QAbstractButton* refresh = window.refreshButton();
  EXPECT_TRUE(refresh->focusPolicy() & Qt::TabFocus);
  EXPECT_EQ(window.nextInFocusChain(), refresh);

  // Counts refreshClicked emissions: the three keys bring it to 3, the accessible press to 4, and
  // the last key must leave it there.
  int posted = 0;
  QObject::connect(&window, &DesktopWidgetWindow::refreshClicked, [&] { ++posted; });
  const struct {
    const char* name;
    int key;
    bool release;
  } keys[] = {{"space", Qt::Key_Space, true}, {"return", Qt::Key_Return, false}, {"enter", Qt::Key_Enter, false}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.name);
    const int before = posted;
    QKeyEvent press(QEvent::KeyPress, k.key, Qt::NoModifier);
    QApplication::sendEvent(refresh, &press);
    if (k.release) {
      QKeyEvent release(QEvent::KeyRelease, k.key, Qt::NoModifier);
      QApplication::sendEvent(refresh, &release);
    }
    EXPECT_EQ(posted, before + 1);
  }
  // A screen reader's press posts it too (Qt animates that click).
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(refresh);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->role(), QAccessible::Button);
  EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Refresh"));
  button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // Events are processed in 20 ms slices for at most 3000 ms, so a press that never emits fails
  // the check below instead of hanging the test.
  QElapsedTimer timer;
  timer.start();
  while (posted < 4 && timer.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(posted, 4);
  // Another key does nothing.
  QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QApplication::sendEvent(refresh, &other);
  EXPECT_EQ(posted, 4);
}

}  // namespace
}  // namespace tokvane::widgets
