/*
 * Tests the shortcut recorder in layers: the decision for a recorded key and mask, the key-cap
 * texts under each layout, the look derived from current, default and recording state, the KeyCaps
 * and KeyCap widgets, and a live window where a recorder sits beside a focused line edit. The
 * window tests show that while recording, presses aimed at another widget are captured, refused
 * presses are swallowed and shortcuts do not fire, and that stopping, hiding or deleting the
 * recorder gives key input back to the field. Layouts are chosen by name so expected texts do not
 * depend on the host.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "VuroHotkey/HotKeyRecorder.hpp"
#include "VuroHotkey/KeyCap.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"
#include "VuroHotkey/RecorderDecision.hpp"
#include "VuroDesktop/Motion.hpp"

namespace vuro {
namespace {

using Verdict = RecorderDecision::Verdict;

constexpr quint32 cmd = HotKeyCombo::commandMask;
constexpr quint32 shift = HotKeyCombo::shiftMask;
constexpr quint32 opt = HotKeyCombo::optionMask;
constexpr quint32 ctrl = HotKeyCombo::controlMask;

// macOS key codes by position on a US board.
constexpr quint32 keyA = 0, keyC = 8, keyV = 9, keyX = 7, keyQ = 12, keyW = 13, keyK = 40, keyTab = 48, keySpace = 49,
                  keyEsc = 53, keyReturn = 36, keyF5 = 96;

// One row of the decision table; cancel and refuse rows carry an empty combo, so the comparison
// also checks that nothing is recorded for them.
struct DecisionCase {
  const char* what;
  quint32 key;
  quint32 modifiers;
  RecorderDecision expected;
};

// The rules apply in order: Esc cancels before anything else, even with every modifier held; a key
// needs a modifier other than Shift alone; and with Command alone C, V, X, Q, W, Tab and Space are
// refused, while adding Shift lifts that. Bits outside the four masks are stripped: K with
// cmd|0x400|0x80 is accepted as {K, cmd}, but K with only 0x400 has no modifier left and is
// refused like a plain key.
TEST(RecorderDecision, FollowsTheRulesInOrder) {
  const std::vector<DecisionCase> cases = {
      {"Esc alone cancels", keyEsc, 0, {Verdict::cancel, {}}},
      {"Esc with modifiers only cancels", keyEsc, cmd | shift, {Verdict::cancel, {}}},
      {"Esc with every modifier only cancels", keyEsc, cmd | shift | opt | ctrl, {Verdict::cancel, {}}},
      {"a plain key is refused", keyA, 0, {Verdict::refuse, {}}},
      {"Shift+A is refused", keyA, shift, {Verdict::refuse, {}}},
      {"a plain F-key is refused", keyF5, 0, {Verdict::refuse, {}}},
      {"Shift+Option+A is taken", keyA, shift | opt, {Verdict::accept, {keyA, 0xA00}}},
      {"Cmd+C is refused", keyC, cmd, {Verdict::refuse, {}}},
      {"Cmd+V is refused", keyV, cmd, {Verdict::refuse, {}}},
      {"Cmd+X is refused", keyX, cmd, {Verdict::refuse, {}}},
      {"Cmd+Q is refused", keyQ, cmd, {Verdict::refuse, {}}},
      {"Cmd+W is refused", keyW, cmd, {Verdict::refuse, {}}},
      {"Cmd+Tab is refused", keyTab, cmd, {Verdict::refuse, {}}},
      {"Cmd+Space is refused", keySpace, cmd, {Verdict::refuse, {}}},
      {"Cmd+Shift+C is taken", keyC, cmd | shift, {Verdict::accept, {keyC, cmd | shift}}},
      {"Ctrl+Space (control alone) is taken", keySpace, ctrl, {Verdict::accept, {keySpace, ctrl}}},
      {"Option+V is taken", keyV, opt, {Verdict::accept, {keyV, opt}}},
      {"Cmd+K is taken", keyK, cmd, {Verdict::accept, {keyK, cmd}}},
      {"Cmd+Return is taken", keyReturn, cmd, {Verdict::accept, {keyReturn, cmd}}},
      {"other flags are left out", keyK, cmd | 0x0400 | 0x80, {Verdict::accept, {keyK, cmd}}},
      {"other flags alone count as none", keyK, 0x0400, {Verdict::refuse, {}}},
  };
  for (const DecisionCase& c : cases) {
    EXPECT_EQ(decideRecordedKey(c.key, c.modifiers), c.expected) << c.what;
  }
}

// Leaves the US layout in place after each test, whatever layout its last case chose.
class KeyCapTexts : public testing::Test {
 protected:
  void TearDown() override { KeyboardLayout::useNamedLayout(QStringLiteral("us")); }
};

struct CapsCase {
  const char* layout;
  HotKeyCombo combo;
  QStringList keys;
};

// keys() lists modifier names in their fixed order and then the key's name in the active layout,
// so one code reads differently per layout: code 0 is A on the US board but Q on the French one,
// and code 12 the reverse. Fixed names such as Space and ⎋ are the same on every board.
TEST_F(KeyCapTexts, ModifiersInTheirOrderThenTheKeyInTheLayout) {
  const std::vector<CapsCase> cases = {
      {"us", {keyA, 0}, {"A"}},
      {"us", {keyV, cmd | shift}, {"Shift", "Ctrl", "V"}},
      {"us", {keyA, ctrl | opt | shift | cmd}, {"Super", "Alt", "Shift", "Ctrl", "A"}},
      {"us", {keySpace, opt}, {"Alt", "Space"}},
      {"us", {keyReturn, cmd}, {"Ctrl", "↩"}},
      {"us", {keyF5, 0}, {"F5"}},
      {"de", {6, cmd}, {"Ctrl", "Y"}},   // the key left of X types y on a German board
      {"de", {16, cmd}, {"Ctrl", "Z"}},  // and the key right of T types z
      {"fr", {keyA, cmd}, {"Ctrl", "Q"}},
      {"fr", {keyQ, cmd}, {"Ctrl", "A"}},
      {"fr", {keySpace, 0}, {"Space"}},
      {"de", {keyEsc, 0}, {"⎋"}},
  };
  for (const CapsCase& c : cases) {
    KeyboardLayout::useNamedLayout(QString::fromLatin1(c.layout));
    EXPECT_EQ(HotKeyRecorder::keys(c.combo), c.keys) << c.layout << " " << c.combo.keyCode;
  }
}

// 0x10000 is past any key code, so the cap shows its decimal number rather than a wrapped key.
TEST_F(KeyCapTexts, AKeyCodeTooLargeForAKeyShowsItsNumber) {
  KeyboardLayout::useNamedLayout(QStringLiteral("us"));
  EXPECT_EQ(HotKeyRecorder::keys({0x10000, cmd}), (QStringList{"Ctrl", "#65536"}));
}

// recorderLook derives everything shown from the current combo, the default and the recording
// flag. While recording it shows the prompt, no caps and no reset, with Esc as the help; idle, it
// shows the caps, and the reset only when current differs from default, its help naming the
// default's display string.
TEST(RecorderLook, PromptWhileRecordingCapsAndResetWhenIdle) {
  KeyboardLayout::useNamedLayout(QStringLiteral("us"));
  const HotKeyCombo standard = HotKeyCombo::commandShiftV();
  const HotKeyCombo other{keyK, cmd | opt};

  const RecorderLook idleAtDefault = recorderLook(standard, standard, false);
  EXPECT_FALSE(idleAtDefault.showsPrompt);
  EXPECT_EQ(idleAtDefault.keys, (QStringList{"Shift", "Ctrl", "V"}));
  EXPECT_FALSE(idleAtDefault.showsReset);
  EXPECT_EQ(idleAtDefault.capsuleHelp, QStringLiteral("Click to record a new shortcut"));

  const RecorderLook idleElsewhere = recorderLook(other, standard, false);
  EXPECT_TRUE(idleElsewhere.showsReset);
  EXPECT_EQ(idleElsewhere.keys, (QStringList{"Alt", "Ctrl", "K"}));
  EXPECT_EQ(idleElsewhere.resetHelp, QStringLiteral("Reset to ") + standard.displayString());

  for (const HotKeyCombo& combo : {standard, other}) {
    const RecorderLook recording = recorderLook(combo, standard, true);
    EXPECT_TRUE(recording.showsPrompt);
    EXPECT_TRUE(recording.keys.isEmpty());
    EXPECT_FALSE(recording.showsReset);
    EXPECT_EQ(recording.capsuleHelp, QStringLiteral("Press Esc to cancel"));
  }
}

// One KeyCap child per text, in order and with duplicates kept; the accessible name joins the
// texts with '+'. setKeys replaces the caps rather than adding to them, so one text leaves one
// cap.
TEST(KeyCaps, OneCapPerTextInOrderAndNamedForAReader) {
  KeyCaps caps({"Ctrl", "K", "K"});
  const QList<KeyCap*> shown = caps.findChildren<KeyCap*>();
  ASSERT_EQ(shown.size(), 3);
  EXPECT_EQ(shown[0]->text(), "Ctrl");
  EXPECT_EQ(shown[2]->text(), "K");
  EXPECT_EQ(caps.accessibleName(), QStringLiteral("Ctrl+K+K"));
  caps.setKeys({"⎋"});
  EXPECT_EQ(caps.findChildren<KeyCap*>().size(), 1);
  EXPECT_EQ(caps.accessibleName(), QStringLiteral("⎋"));
}

// Height stays 22 while width follows the text width with a floor: 4 gives the minimum 24, 40
// gives 52. A one-letter cap sits at the minimum and a word like Shift is wider.
TEST(KeyCaps, ACapIsAtLeastItsMinimumAndGrowsWithItsText) {
  EXPECT_EQ(KeyCapLook::size(4), QSize(24, 22));
  EXPECT_EQ(KeyCapLook::size(40), QSize(52, 22));
  const KeyCap narrow(QStringLiteral("K"));
  const KeyCap wide(QStringLiteral("Shift"));
  EXPECT_EQ(narrow.sizeHint(), QSize(24, 22));
  EXPECT_GT(wide.sizeHint().width(), 24);
  EXPECT_EQ(wide.sizeHint().height(), 22);
}

// A window with a recorder and a text field that has the focus, as a
// settings page has.
class RecorderWindow : public testing::Test {
 protected:
  // Current and default are both Command+Shift+V, so the reset starts hidden. The field takes
  // focus and the window is made active, so QTest key clicks go through the normal focus path to
  // the field, not the recorder.
  void SetUp() override {
    KeyboardLayout::useNamedLayout(QStringLiteral("us"));
    auto* layout = new QVBoxLayout(&window);
    recorder = new HotKeyRecorder(HotKeyCombo::commandShiftV(), HotKeyCombo::commandShiftV());
    field = new QLineEdit;
    layout->addWidget(recorder);
    layout->addWidget(field);
    window.show();
    field->setFocus();
    QApplication::setActiveWindow(&window);
  }

  // Each click on the capsule toggles recording.
  void clickCapsule() { QTest::mouseClick(recorder->capsule(), Qt::LeftButton); }

  QWidget window;
  HotKeyRecorder* recorder = nullptr;
  QLineEdit* field = nullptr;
};

// A second click ends recording without taking a key, so the combo keeps its value.
TEST_F(RecorderWindow, ACapsuleClickStartsAndASecondStopsRecording) {
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->capsule()->toolTip(), QStringLiteral("Click to record a new shortcut"));
  clickCapsule();
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_EQ(recorder->capsule()->toolTip(), QStringLiteral("Press Esc to cancel"));
  clickCapsule();
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->combo(), HotKeyCombo::commandShiftV());
}

// The press is sent to the field, yet recording takes it: Ctrl+Alt+K becomes {K, cmd|opt},
// comboChanged fires once with that value, recording ends and the field gets no text. Once idle, X
// reaches the field again.
TEST_F(RecorderWindow, WhileRecordingAPressMeantForAnotherWidgetIsTaken) {
  QSignalSpy changed(recorder, &HotKeyRecorder::comboChanged);
  clickCapsule();
  QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->combo(), (HotKeyCombo{keyK, cmd | opt}));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_EQ(changed[0][0].value<HotKeyCombo>(), (HotKeyCombo{keyK, cmd | opt}));
  EXPECT_TRUE(field->text().isEmpty());
  // Idle again, the field types as before.
  QTest::keyClick(field, Qt::Key_X);
  EXPECT_EQ(field->text(), QStringLiteral("x"));
}

// Plain A, Shift+A and Ctrl+C are refused, and a lone Control press has no key yet. None of them
// ends recording or reaches the field, and the combo keeps its old value until Ctrl+Shift+C is
// accepted.
TEST_F(RecorderWindow, RefusedPressesAreSwallowedAndRecordingGoesOn) {
  clickCapsule();
  QTest::keyClick(field, Qt::Key_A);
  QTest::keyClick(field, Qt::Key_A, Qt::ShiftModifier);
  QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
  // Pressing a modifier alone waits for the key.
  QTest::keyClick(field, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_EQ(recorder->combo(), HotKeyCombo::commandShiftV());
  QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->combo(), (HotKeyCombo{keyC, cmd | shift}));
}

// Each round clicks again because the previous Esc ended recording; both times the combo stays the
// default.
TEST_F(RecorderWindow, EscCancelsWithOrWithoutModifiers) {
  for (Qt::KeyboardModifiers held : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
    clickCapsule();
    QTest::keyClick(field, Qt::Key_Escape, held);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->combo(), HotKeyCombo::commandShiftV());
  }
}

// The action's Ctrl+K fires once while idle, which proves the shortcut works here. While
// recording, the same press becomes the combo {K, cmd} and the count stays at 1.
TEST_F(RecorderWindow, NoShortcutFiresWhileRecording) {
  int fired = 0;
  auto* action = new QAction(&window);
  action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
  window.addAction(action);
  QObject::connect(action, &QAction::triggered, [&] { ++fired; });
  QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
  ASSERT_EQ(fired, 1);
  clickCapsule();
  QTest::keyClick(field, Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(recorder->combo(), (HotKeyCombo{keyK, cmd}));
}

// The reset is hidden at the default, shown once setCombo moves away, hidden while recording and
// back when recording stops. Clicking it restores the default, emits comboChanged once and hides
// it again.
TEST_F(RecorderWindow, ResetShowsOnlyWhenIdleAwayFromTheDefault) {
  EXPECT_FALSE(recorder->resetButton()->isVisible());
  recorder->setCombo({keyK, cmd | opt});
  EXPECT_TRUE(recorder->resetButton()->isVisible());
  EXPECT_EQ(recorder->resetButton()->toolTip(),
            QStringLiteral("Reset to ") + HotKeyCombo::commandShiftV().displayString());
  clickCapsule();
  EXPECT_FALSE(recorder->resetButton()->isVisible());
  clickCapsule();
  ASSERT_TRUE(recorder->resetButton()->isVisible());
  QSignalSpy changed(recorder, &HotKeyRecorder::comboChanged);
  QTest::mouseClick(recorder->resetButton(), Qt::LeftButton);
  EXPECT_EQ(recorder->combo(), HotKeyCombo::commandShiftV());
  EXPECT_EQ(changed.size(), 1);
  EXPECT_FALSE(recorder->resetButton()->isVisible());
}

// Hiding must end recording, or the recorder would go on taking the field's keys.
TEST_F(RecorderWindow, HidingStopsRecordingAndGivesTheKeysBack) {
  clickCapsule();
  recorder->hide();
  EXPECT_FALSE(recorder->isRecording());
  QTest::keyClick(field, Qt::Key_X);
  EXPECT_EQ(field->text(), QStringLiteral("x"));
}

// Destroying the recorder mid-recording must release the capture, as the field types again. The
// pointer is cleared because the widget is gone.
TEST_F(RecorderWindow, ARecorderDestroyedWhileRecordingGivesTheKeysBack) {
  clickCapsule();
  delete recorder;
  recorder = nullptr;
  QTest::keyClick(field, Qt::Key_X);
  EXPECT_EQ(field->text(), QStringLiteral("x"));
}

// First, with motion off as offscreen, the two end looks are grabbed at once. With Motion forced
// on, a click shows an in-between picture, and polling every 20 ms for up to 2 s must reach
// exactly the instant look, both ways. setForced(nullopt) hands the choice back at the end.
TEST_F(RecorderWindow, TheCapsuleEasesIntoItsNewLookAndEndsAsItWouldAtOnce) {
  const auto picture = [&] { return recorder->capsule()->grab().toImage(); };
  // Without motion (offscreen) the new look is there at once.
  clickCapsule();
  const QImage recordingAtOnce = picture();
  clickCapsule();
  const QImage idleAtOnce = picture();
  // The two looks must differ, or the eased transitions below would prove nothing.
  ASSERT_NE(recordingAtOnce, idleAtOnce);

  Motion::setForced(true);
  clickCapsule();
  EXPECT_TRUE(recorder->isRecording());
  EXPECT_NE(picture(), recordingAtOnce);  // on its way
  QElapsedTimer waited;
  waited.start();
  while (picture() != recordingAtOnce && waited.elapsed() < 2000) QTest::qWait(20);
  EXPECT_EQ(picture(), recordingAtOnce);
  clickCapsule();
  waited.restart();
  while (picture() != idleAtOnce && waited.elapsed() < 2000) QTest::qWait(20);
  EXPECT_EQ(picture(), idleAtOnce);
  Motion::setForced(std::nullopt);
}

}  // namespace
}  // namespace vuro
