/*
 * Tests the menu kit: turning key text into shortcuts, building and installing the main menu,
 * routing edit actions to a responder, closure-driven menu items with weak handlers, and the
 * status item's rebuild on open. `entriesOf` and `expectEntries` flatten a `QMenu` into title and
 * shortcut rows, with "-" for separators, so a whole menu can be checked in one call. The
 * `MainMenuKeys` fixture shows a real window with the menu installed and a focused line edit. Key
 * presses there pass through the window's shortcut map before reaching the field, which is how the
 * tests check that each edit key acts exactly once.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <vector>

#include "VuroMenuBar/ClosureMenuItem.hpp"
#include "VuroMenuBar/KeyEquivalent.hpp"
#include "VuroMenuBar/MainMenu.hpp"
#include "VuroMenuBar/StatusItemController.hpp"

namespace vuro {
namespace {

// One flattened menu row: the action's text and shortcut, or "-" with an empty shortcut for a
// separator.
struct Entry {
  QString title;  // "-" for a separator
  QKeySequence shortcut;
};

// Walks the menu's actions in order. Separators carry no text or shortcut of their own, so they
// are reduced to the "-" marker.
std::vector<Entry> entriesOf(const QMenu& menu) {
  std::vector<Entry> entries;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      entries.push_back({QStringLiteral("-"), {}});
    } else {
      entries.push_back({action->text(), action->shortcut()});
    }
  }
  return entries;
}

// The size check is an `ASSERT`, so a count mismatch returns from this helper before any index
// past the end is read; it does not stop the calling test. Each row mismatch reports its index or
// expected title.
void expectEntries(const QMenu& menu, const std::vector<Entry>& expected) {
  const auto entries = entriesOf(menu);
  ASSERT_EQ(entries.size(), expected.size()) << menu.title().toStdString();
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].title, expected[i].title) << i;
    EXPECT_EQ(entries[i].shortcut, expected[i].shortcut) << expected[i].title.toStdString();
  }
}

// `Qt::CTRL` is the primary command modifier (Command on macOS, Control elsewhere), which is the
// mapping `KeyEquivalent::sequence` is expected to produce.
QKeySequence ctrl(Qt::Key key) { return QKeySequence(Qt::CTRL | key); }

TEST(KeyEquivalent, MapsTheCommandKeyToControl) {
  struct Case {
    QString text;
    Qt::KeyboardModifiers extra;
    QKeySequence expected;
  };
  // Empty text yields an empty sequence. The extra modifiers are added on top of Ctrl, and an
  // uppercase letter implies Shift, so "Z" alone equals "z" with `Qt::ShiftModifier`.
  const std::vector<Case> cases = {
      {QString(), {}, QKeySequence()},
      {QStringLiteral("q"), {}, ctrl(Qt::Key_Q)},
      {QStringLiteral(","), {}, ctrl(Qt::Key_Comma)},
      {QStringLiteral("z"), Qt::ShiftModifier, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
      {QStringLiteral("Z"), {}, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
      {QStringLiteral("+"), {}, ctrl(Qt::Key_Plus)},
      {QStringLiteral("1"), {}, ctrl(Qt::Key_1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyEquivalent::sequence(c.text, c.extra), c.expected) << c.text.toStdString();
  }
}

// Without a settings callback, the bar still holds three menus, but the untitled application menu
// holds only Quit, with no settings row or separator.
TEST(MainMenu, WithoutSettingsTheApplicationMenuHoldsOnlyQuit) {
  auto menu = MainMenu::make(QStringLiteral("Tokvane"));
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->title(), QString());
  QMenu* app = menu->actions()[0]->menu();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->title(), QString());
  expectEntries(*app, {{QStringLiteral("Quit Tokvane"), ctrl(Qt::Key_Q)}});
}

TEST(MainMenu, BuildsTheApplicationEditAndWindowMenusInOrder) {
  int opened = 0;
  // A name containing "&" checks that the text is not treated as a mnemonic or otherwise
  // rewritten.
  auto menu = MainMenu::make(QStringLiteral("Some App & Co"), [&] { ++opened; });
  ASSERT_EQ(menu->actions().size(), 3);
  QMenu* app = menu->actions()[0]->menu();
  QMenu* edit = menu->actions()[1]->menu();
  QMenu* window = menu->actions()[2]->menu();
  ASSERT_TRUE(app && edit && window);
  // The name passed in follows "Quit " unchanged.
  expectEntries(*app, {{QStringLiteral("Settings…"), ctrl(Qt::Key_Comma)},
                       {QStringLiteral("-"), {}},
                       {QStringLiteral("Quit Some App & Co"), ctrl(Qt::Key_Q)}});
  EXPECT_EQ(edit->title(), QStringLiteral("Edit"));
  expectEntries(*edit, {{QStringLiteral("Undo"), ctrl(Qt::Key_Z)},
                        {QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
                        {QStringLiteral("-"), {}},
                        {QStringLiteral("Cut"), ctrl(Qt::Key_X)},
                        {QStringLiteral("Copy"), ctrl(Qt::Key_C)},
                        {QStringLiteral("Paste"), ctrl(Qt::Key_V)},
                        {QStringLiteral("Select All"), ctrl(Qt::Key_A)}});
  EXPECT_EQ(window->title(), QStringLiteral("Window"));
  expectEntries(*window, {{QStringLiteral("Close"), ctrl(Qt::Key_W)}});

  // The settings row is first in the application menu. Triggering it twice must run the callback
  // twice, so it is not a one-shot.
  app->actions()[0]->trigger();
  app->actions()[0]->trigger();
  EXPECT_EQ(opened, 2);
}

// `install` adds every non-separator action to the window, in the order application, Edit, Window.
// This makes their shortcuts live while that window is active.
TEST(MainMenu, InstallGivesTheWindowEveryItemButTheSeparators) {
  auto menu = MainMenu::make(QStringLiteral("Tokvane"), [] {});
  QWidget window;
  MainMenu::install(*menu, window);
  QStringList titles;
  for (QAction* action : window.actions()) titles << action->text();
  EXPECT_EQ(titles,
            QStringList({"Settings…", "Quit Tokvane", "Undo", "Redo", "Cut", "Copy", "Paste", "Select All", "Close"}));
}

// `send` takes an action name and a starting widget, and returns whether some responder handled
// it.
TEST(MainMenu, EditActionsGoToTheFirstResponderThatAnswersThem) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit;
  auto* plain = new QWidget;
  layout->addWidget(field);
  layout->addWidget(plain);

  // One `insert` is one undoable edit, so a single undo empties the field and a single redo
  // restores "hello".
  field->insert(QStringLiteral("hello"));
  EXPECT_TRUE(MainMenu::send("selectAll", field));
  EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));
  EXPECT_TRUE(MainMenu::send("undo", field));
  EXPECT_EQ(field->text(), QString());
  EXPECT_TRUE(MainMenu::send("redo", field));
  EXPECT_EQ(field->text(), QStringLiteral("hello"));

  // A widget without the action, in a window without it: nobody answers.
  EXPECT_FALSE(MainMenu::send("paste", plain));
  // A null starting widget is answered with false rather than dereferenced.
  EXPECT_FALSE(MainMenu::send("undo", nullptr));
}

// "close" is resolved to the top-level window of the given widget, not the child itself, so the
// shown window is hidden.
TEST(MainMenu, CloseGoesToTheResponderWindow) {
  QWidget window;
  auto* child = new QWidget(&window);
  window.show();
  ASSERT_TRUE(window.isVisible());
  EXPECT_TRUE(MainMenu::send("close", child));
  EXPECT_FALSE(window.isVisible());
}

// A window with the main menu installed and a text field in focus, pressed
// as the keyboard does (the shortcut map first, then the focused widget).
class MainMenuKeys : public testing::Test {
 protected:
  // The menu is installed before the window is shown and activated, so its window-level shortcuts
  // are live. The clipboard is seeded with "xy" so paste has a known result.
  void SetUp() override {
    menu = MainMenu::make(QStringLiteral("Tokvane"), [this] { ++settingsOpened; });
    auto* layout = new QVBoxLayout(&window);
    field = new QLineEdit;
    layout->addWidget(field);
    layout->addWidget(new QPushButton(QStringLiteral("Button")));
    MainMenu::install(*menu, window);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("xy"));
  }

  // Members are destroyed in reverse order, so `window`, which holds the installed actions, goes
  // before `menu`, which owns them.
  std::unique_ptr<QMenu> menu;
  QWidget window;
  QLineEdit* field = nullptr;
  int settingsOpened = 0;
};

// If a key fired both the menu action and the field's own handling, paste would give "abxyxy" and
// redo or paste would repeat the text. Each case expects exactly one effect.
TEST_F(MainMenuKeys, EditKeysActOnceOnTheFocusedField) {
  ASSERT_TRUE(field->hasFocus());
  struct Case {
    const char* name;
    QString before;  // typed first, each character an edit of its own
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    QString selected;
  };
  // Paste inserts the clipboard "xy" at the cursor after "ab". Select all leaves the text and
  // selects all of it. Undo after typing leaves an empty field.
  const Case cases[] = {
      {"paste", QStringLiteral("ab"), Qt::Key_V, Qt::ControlModifier, QStringLiteral("abxy"), {}},
      {"select all", QStringLiteral("ab"), Qt::Key_A, Qt::ControlModifier, QStringLiteral("ab"), QStringLiteral("ab")},
      {"undo", QStringLiteral("ab"), Qt::Key_Z, Qt::ControlModifier, QString(), {}},
  };
  for (const Case& c : cases) {
    field->clear();
    QTest::keyClicks(field, c.before);
    QTest::keyClick(field, c.key, c.modifiers);
    EXPECT_EQ(field->text(), c.text) << c.name;
    EXPECT_EQ(field->selectedText(), c.selected) << c.name;
  }
  // Undo, then redo: the typed text comes back once, not twice.
  field->clear();
  QTest::keyClicks(field, QStringLiteral("ab"));
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
  // Ctrl+Shift+Z is redo, matching the Edit menu's Redo shortcut.
  QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(field->text(), QStringLiteral("ab"));
  // Cut a selection, then paste it: the clipboard holds it once.
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  // Select all, then cut, moves "ab" to the clipboard and empties the field. Pasting then restores
  // exactly one copy.
  QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(field->text(), QString());
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(field->text(), QStringLiteral("ab"));
}

// Ctrl+, and Ctrl+W belong to the application and Window menus, yet must still reach their actions
// while the line edit has focus.
TEST_F(MainMenuKeys, TheApplicationAndWindowKeysWorkFromTheField) {
  QTest::keyClick(field, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(settingsOpened, 1);
  QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
  EXPECT_FALSE(window.isVisible());
}

// `addItem` appends after existing actions, parents the item to the menu, and turns key text "r"
// into Ctrl+R. `trigger` and `fire` both run the handler, so the three calls count three runs.
TEST(ClosureMenuItem, AddItemAppendsAnItemThatRunsItsHandlerEachTimeItIsChosen) {
  QMenu menu;
  menu.addAction(QStringLiteral("First"));
  int runs = 0;
  ClosureMenuItem* item = addItem(menu, QStringLiteral("Refresh"), QStringLiteral("r"), [&] { ++runs; });
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions().back(), item);
  EXPECT_EQ(item->parent(), &menu);
  EXPECT_EQ(item->text(), QStringLiteral("Refresh"));
  EXPECT_EQ(item->shortcut(), ctrl(Qt::Key_R));
  item->trigger();
  item->trigger();
  item->fire();
  EXPECT_EQ(runs, 3);
}

// `handler` is a public field that can be replaced after creation, even from inside its own call.
// Once it is null, triggering does nothing. Empty key text gives an empty shortcut.
TEST(ClosureMenuItem, AHandlerMayReplaceItsOwnHandler) {
  QMenu menu;
  int runs = 0;
  ClosureMenuItem* item = addItem(menu, QStringLiteral("Once"), QString(), {});
  item->handler = [&, item] {
    item->handler = nullptr;
    ++runs;
  };
  item->trigger();
  item->trigger();
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(item->shortcut().isEmpty());
}

// `weakly` wraps a `QObject` pointer or a `shared_ptr` and hands the callback a reference to the
// live owner. First runs: 1 plus the shared value 7 gives 8. After the owner is deleted and the
// last `shared_ptr` reset, both calls do nothing and the count stays 8.
TEST(ClosureMenuItem, WeakHandlersDoNothingOnceTheirOwnerIsGone) {
  int runs = 0;
  auto* owner = new QObject;
  auto viaQObject = weakly(owner, [&](QObject&) { ++runs; });
  auto shared = std::make_shared<int>(7);
  auto viaShared = weakly(shared, [&](int& value) { runs += value; });
  viaQObject();
  viaShared();
  EXPECT_EQ(runs, 8);
  delete owner;
  shared.reset();
  viaQObject();
  viaShared();
  EXPECT_EQ(runs, 8);
}

// `menuNeedsUpdate` empties the menu before calling the builder, so each build starts from zero
// actions. The menu ends with only the second build's item and separator.
TEST(StatusItemController, EveryOpeningRebuildsAnEmptiedMenu) {
  int builds = 0;
  std::vector<int> sizesOnEntry;
  // The icon name matches no icon, which the last check uses to show that the item stays hidden.
  StatusItemController controller(QStringLiteral("no-such-icon-anywhere"), QStringLiteral("Meter"), [&](QMenu& menu) {
    sizesOnEntry.push_back(int(menu.actions().size()));
    ++builds;
    addItem(menu, QStringLiteral("Item %1").arg(builds), QString(), [] {});
    menu.addSeparator();
  });
  QMenu menu;
  controller.menuNeedsUpdate(menu);
  controller.menuNeedsUpdate(menu);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(sizesOnEntry, (std::vector<int>{0, 0}));
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Item 2"));
  // Without an icon of that name the item has no image and is not shown.
  EXPECT_FALSE(controller.isVisible());
}

}  // namespace
}  // namespace vuro
