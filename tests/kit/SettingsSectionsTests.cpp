/*
 * Tests the settings sections in two layers: first the plain row plans that the shortcut, app and
 * sound sections are built from, then the widget sections built from those plans. The widget tests
 * check that each section's rows match its plan and that a caller's extra row factory adds one row
 * at the end, or none when it returns null. They also check that values travel both ways: through
 * the hotkey recorder and `comboChanged`, through the `BoolBinding` switches, and through
 * `LaunchAtLogin` wrapping a fake login item. The app section reads its values again each time it
 * is shown.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "VuroHotkey/HotKeyRecorder.hpp"
#include "VuroHotkey/KeyCap.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"
#include "VuroSettings/AppSection.hpp"
#include "VuroSettings/BoolBinding.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/LoginItemError.hpp"
#include "VuroSettings/SectionRows.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSwitch.hpp"
#include "VuroSettings/ShortcutSection.hpp"
#include "VuroSettings/SoundSection.hpp"

namespace vuro {
namespace {

using Kind = SectionRowPlan::Kind;

// Shared by the plan test and the widget test, so both check the same text the shortcut section
// must produce.
const QString footer = QStringLiteral("Click the shortcut, then press a new one. Esc cancels.");

// The heading row appears only when there is at least one in-panel entry. Entries keep their
// order, and equal labels stay as separate rows.
TEST(ShortcutSectionPlan, TheHeadingAndEntriesOnlyWhenThereAreEntries) {
  // Plan rows read as kind, title, subtitle, key caps; the recorder row has a subtitle but no
  // keys.
  const SectionRowPlan recorderRow{Kind::recorder, "Open the panel", "From anywhere.", {}};
  const SectionRowPlan heading{Kind::heading, "In the panel", {}, {}};
  struct Case {
    const char* what;
    std::vector<InPanelEntry> inPanel;
    std::vector<SectionRowPlan> rows;
  };
  const std::vector<Case> cases = {
      {"no entries", {}, {recorderRow}},
      {"three entries in order",
       {{"Paste", {"↩"}}, {"Close", {"⎋"}}, {"Pin", {"Ctrl", "P"}}},
       {recorderRow,
        heading,
        {Kind::keys, "Paste", {}, {"↩"}},
        {Kind::keys, "Close", {}, {"⎋"}},
        {Kind::keys, "Pin", {}, {"Ctrl", "P"}}}},
      {"two equal labels",
       {{"Move", {"↑"}}, {"Move", {"↓"}}},
       {recorderRow, heading, {Kind::keys, "Move", {}, {"↑"}}, {Kind::keys, "Move", {}, {"↓"}}}},
  };
  // Every case builds the whole plan and compares it in one go; `what` names the failing case.
  for (const Case& c : cases) {
    EXPECT_EQ(shortcutSectionPlan("Open the panel", "From anywhere.", c.inPanel),
              (SectionPlan{"Shortcut", footer, c.rows}))
        << c.what;
  }
}

// The app plan puts the application name into both toggle captions; the sound plan uses its
// argument as the only row's subtitle.
TEST(AppAndSoundSectionPlans, NameTheApplicationAndShowTheCaption) {
  EXPECT_EQ(appSectionPlan("Clipper"),
            (SectionPlan{"App",
                         {},
                         {{Kind::toggle, "Launch at login", "Start Clipper quietly when you log in.", {}},
                          {Kind::toggle, "Show in taskbar", "Off: Clipper lives in the system tray only.", {}}}}));
  EXPECT_EQ(soundSectionPlan("When a clip is copied."),
            (SectionPlan{"Sound", {}, {{Kind::toggle, "Play a sound", "When a clip is copied.", {}}}}));
}

// Section rows are either `SettingsRow`s or bare `QLabel`s (such as the heading), so both are
// tried; any other widget gives an empty title.
QString rowTitle(const SettingsSection& section, int index) {
  if (auto* row = qobject_cast<SettingsRow*>(section.row(index))) return row->title();
  if (auto* label = qobject_cast<QLabel*>(section.row(index))) return label->text();
  return {};
}

// Row factory handed to sections as their caller's extra; it builds a fresh row on each call,
// titled so the tests can find it.
QWidget* extraRow() { return new SettingsRow(QStringLiteral("Extra")); }

TEST(ShortcutSectionRows, FollowThePlanAndEndWithTheCallersRows) {
  // Pins the keyboard layout so key names do not depend on the machine running the test.
  KeyboardLayout::useNamedLayout(QStringLiteral("us"));
  const std::vector<InPanelEntry> entries = {{"Paste", {"↩"}}, {"Paste", {"Ctrl", "↩"}}, {"Close", {"⎋"}}};

  // Arguments are title, subtitle, current combo, the combo a reset returns to, and in-panel
  // entries; with no entries and no factory only the recorder row exists.
  const ShortcutSection bare("Open", {}, HotKeyCombo::commandShiftV(), HotKeyCombo::commandShiftV(), {});
  EXPECT_EQ(bare.header(), QStringLiteral("Shortcut"));
  EXPECT_EQ(bare.footer(), footer);
  ASSERT_EQ(bare.rowCount(), 1);
  // The single row holds the section's own recorder as its trailing widget.
  EXPECT_EQ(qobject_cast<SettingsRow*>(bare.row(0))->trailing(), bare.recorder());

  // A factory returning null adds no row, so the count is recorder, heading and three entries: 5.
  const ShortcutSection listed("Open", {}, HotKeyCombo::commandShiftV(), HotKeyCombo::commandShiftV(), entries,
                               [] { return nullptr; });
  ASSERT_EQ(listed.rowCount(), 5);
  const QStringList titles = {rowTitle(listed, 0), rowTitle(listed, 1), rowTitle(listed, 2), rowTitle(listed, 3),
                              rowTitle(listed, 4)};
  EXPECT_EQ(titles, (QStringList{"Open", "In the panel", "Paste", "Paste", "Close"}));
  // Row 3 is the second "Paste" entry, so its key caps must be the two-key list, not the first
  // entry's.
  auto* caps = qobject_cast<KeyCaps*>(qobject_cast<SettingsRow*>(listed.row(3))->trailing());
  ASSERT_NE(caps, nullptr);
  EXPECT_EQ(caps->keys(), (QStringList{"Ctrl", "↩"}));

  // With no entries the extra row follows the recorder directly: 2 rows, the extra at index 1.
  const ShortcutSection extended("Open", {}, HotKeyCombo::commandShiftV(), HotKeyCombo::commandShiftV(), {}, extraRow);
  ASSERT_EQ(extended.rowCount(), 2);
  EXPECT_EQ(rowTitle(extended, 1), QStringLiteral("Extra"));
}

TEST(ShortcutSectionRows, TheShortcutGoesInAndComesOutThroughTheCaller) {
  KeyboardLayout::useNamedLayout(QStringLiteral("us"));
  // A combo different from the reset combo, so the reset click is a real change.
  const HotKeyCombo other{40, HotKeyCombo::commandMask | HotKeyCombo::optionMask};
  ShortcutSection section("Open", {}, other, HotKeyCombo::commandShiftV(), {});
  QSignalSpy changed(&section, &ShortcutSection::comboChanged);
  section.show();
  QTest::mouseClick(section.recorder()->resetButton(), Qt::LeftButton);
  // Reset emits `comboChanged` exactly once, carrying the reset combo rather than the current one.
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<HotKeyCombo>(), HotKeyCombo::commandShiftV());
  // A value set by the caller reaches both the section and its recorder.
  section.setCombo(other);
  EXPECT_EQ(section.combo(), other);
  EXPECT_EQ(section.recorder()->combo(), other);
}

// A login item whose state the test sets, as the desktop would change it.
class FakeLoginItem : public LoginItemService {
 public:
  // Reports only what `reported` holds, so a test can change it behind the section's back.
  bool isEnabled() const override { return reported; }
  // Every call is recorded before any refusal, so refused calls still show in `calls`; a refusal
  // throws and leaves `reported` unchanged.
  void setEnabled(bool enabled) override {
    calls.push_back(enabled);
    if (refuse) throw LoginItemError(QStringLiteral("Not allowed."), QStringLiteral("refused"));
    reported = enabled;
  }
  bool reported = false;
  bool refuse = false;
  std::vector<bool> calls;
};

class AppSectionTest : public testing::Test {
 protected:
  // Builds a fresh section around the fixture's shared login item and taskbar binding; dock
  // changes are recorded in call order.
  std::unique_ptr<AppSection> make(const std::function<QWidget*()>& extra = {}) {
    return std::make_unique<AppSection>(
        QStringLiteral("Clipper"), &launchAtLogin, showDockIcon,
        [this](bool visible) { dockChanges.push_back(visible); }, extra);
  }

  std::shared_ptr<FakeLoginItem> service = std::make_shared<FakeLoginItem>();
  // The error callback is ignored; tests read failures from `lastError()` instead.
  LaunchAtLogin launchAtLogin{service, [](const QString&) {}};
  // Starts true so the taskbar switch starts checked.
  BoolBinding showDockIcon{true};
  std::vector<bool> dockChanges;
};

// Showing alone must not call the dock callback; only real value changes do, once each.
TEST_F(AppSectionTest, EveryChangeOfTheTaskbarValueCallsOnceAndShowingCallsNothing) {
  auto section = make();
  section->show();
  EXPECT_TRUE(section->dockIconSwitch()->isChecked());
  EXPECT_TRUE(dockChanges.empty());

  // The user's click.
  QTest::mouseClick(section->dockIconSwitch(), Qt::LeftButton);
  EXPECT_FALSE(showDockIcon.value());
  EXPECT_EQ(dockChanges, (std::vector<bool>{false}));

  // Another view holding the same value; the same value again calls nothing.
  showDockIcon.setValue(true);
  // Setting the value it already holds makes no second call, so the list ends at two entries.
  showDockIcon.setValue(true);
  EXPECT_TRUE(section->dockIconSwitch()->isChecked());
  EXPECT_EQ(dockChanges, (std::vector<bool>{false, true}));

  // A change while the section is not on screen calls nothing; the switch
  // still shows the value when it comes back.
  section->hide();
  // Changed while hidden: no call, but the switch shows false once the section is shown again.
  showDockIcon.setValue(false);
  section->show();
  EXPECT_FALSE(section->dockIconSwitch()->isChecked());
  EXPECT_EQ(dockChanges, (std::vector<bool>{false, true}));
}

// Each show asks the login item afresh instead of keeping the state from the last show.
TEST_F(AppSectionTest, ShowingReadsTheLoginItemAgain) {
  service->reported = true;
  // Makes `LaunchAtLogin` read the enabled state before the section is built.
  launchAtLogin.refresh();
  auto section = make();
  section->show();
  EXPECT_TRUE(section->launchSwitch()->isChecked());
  section->hide();
  // Removed by the desktop's own settings while the page was away.
  service->reported = false;
  section->show();
  EXPECT_FALSE(section->launchSwitch()->isChecked());
  // Reading the state back never writes it to the login item.
  EXPECT_TRUE(service->calls.empty());
}

// A refused change is still asked of the login item, but the switch returns to the last reported
// state and the error is kept.
TEST_F(AppSectionTest, TheLaunchSwitchChangesTheLoginItemAndShowsARefusal) {
  auto section = make();
  section->show();
  QTest::mouseClick(section->launchSwitch(), Qt::LeftButton);
  EXPECT_EQ(service->calls, (std::vector<bool>{true}));
  EXPECT_TRUE(section->launchSwitch()->isChecked());

  service->refuse = true;
  QTest::mouseClick(section->launchSwitch(), Qt::LeftButton);
  EXPECT_EQ(service->calls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(section->launchSwitch()->isChecked());
  EXPECT_TRUE(launchAtLogin.lastError().has_value());
}

// Two rows of its own plus one from the factory when it returns a widget; the app section has no
// footer.
TEST_F(AppSectionTest, EndsWithItsOwnRowsOrTheCallersExtra) {
  const auto bare = make([] { return nullptr; });
  ASSERT_EQ(bare->rowCount(), 2);
  EXPECT_EQ(rowTitle(*bare, 1), QStringLiteral("Show in taskbar"));
  EXPECT_EQ(bare->header(), QStringLiteral("App"));
  EXPECT_TRUE(bare->footer().isEmpty());
  const auto extended = make(extraRow);
  ASSERT_EQ(extended->rowCount(), 3);
  EXPECT_EQ(rowTitle(*extended, 2), QStringLiteral("Extra"));
}

// The switch and the binding follow each other both ways, and the switch takes the row title as
// its accessible name.
TEST(SoundSection, TheSwitchAndTheCallersValueFollowEachOther) {
  BoolBinding isOn(false);
  SoundSection section(isOn, QStringLiteral("When a clip is copied."));
  section.show();
  ASSERT_EQ(section.rowCount(), 1);
  EXPECT_EQ(qobject_cast<SettingsRow*>(section.row(0))->subtitle(), QStringLiteral("When a clip is copied."));
  QTest::mouseClick(section.soundSwitch(), Qt::LeftButton);
  EXPECT_TRUE(isOn.value());
  isOn.setValue(false);
  EXPECT_FALSE(section.soundSwitch()->isChecked());
  EXPECT_EQ(section.soundSwitch()->accessibleName(), QStringLiteral("Play a sound"));
}

}  // namespace
}  // namespace vuro
