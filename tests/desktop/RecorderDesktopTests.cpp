// The shortcut recorder in a real window on a real X server: the keys come
// from xdotool, so they carry X key codes and the recorder reads their
// positions the way it does on a user's desktop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>

#include "VuroHotkey/HotKeyRecorder.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace vuro {
namespace {

using tokvane::testing::waitFor;

void press(const char* keys) { tokvane::testing::pressKeys(QString::fromLatin1(keys)); }

class RecorderOnX11 : public testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs the xcb platform";
    KeyboardLayout::useSystemLayout();
    auto* layout = new QVBoxLayout(&window);
    recorder = new HotKeyRecorder(HotKeyCombo::commandShiftV(), HotKeyCombo::commandShiftV());
    field = new QLineEdit;
    layout->addWidget(recorder);
    layout->addWidget(field);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));
    field->setFocus();
  }

  QWidget window;
  HotKeyRecorder* recorder = nullptr;
  QLineEdit* field = nullptr;
};

TEST_F(RecorderOnX11, TakesAPressedCombinationByItsKeysPosition) {
  recorder->capsule()->click();
  ASSERT_TRUE(recorder->isRecording());
  // Refused: recording goes on and nothing reaches the field.
  press("shift+a");
  press("ctrl+c");
  waitFor([] { return false; }, 300);
  EXPECT_TRUE(recorder->isRecording());
  press("ctrl+shift+k");
  ASSERT_TRUE(waitFor([&] { return !recorder->isRecording(); }));
  EXPECT_EQ(recorder->combo(), (HotKeyCombo{40, HotKeyCombo::commandMask | HotKeyCombo::shiftMask}));
  EXPECT_EQ(HotKeyRecorder::keys(recorder->combo()), (QStringList{"Shift", "Ctrl", "K"}));
  EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(RecorderOnX11, TheKeyIsTakenFromItsXKeyCodeNotFromItsLetter) {
  // The server types w on the key right of Q; a French layout would put
  // that letter left of X. The recorder goes by the key pressed.
  KeyboardLayout::useNamedLayout(QStringLiteral("fr"));
  recorder->capsule()->click();
  press("ctrl+shift+w");
  const bool stopped = waitFor([&] { return !recorder->isRecording(); });
  KeyboardLayout::useSystemLayout();
  ASSERT_TRUE(stopped);
  EXPECT_EQ(recorder->combo(), (HotKeyCombo{13, HotKeyCombo::commandMask | HotKeyCombo::shiftMask}));
}

TEST_F(RecorderOnX11, EscCancelsAndLeavesTheShortcut) {
  for (const char* escape : {"Escape", "ctrl+shift+Escape"}) {
    recorder->capsule()->click();
    ASSERT_TRUE(recorder->isRecording());
    press(escape);
    EXPECT_TRUE(waitFor([&] { return !recorder->isRecording(); })) << escape;
    EXPECT_EQ(recorder->combo(), HotKeyCombo::commandShiftV());
  }
  // Idle, the keys reach the field again.
  press("x");
  EXPECT_TRUE(waitFor([&] { return field->text() == QStringLiteral("x"); }));
}

}  // namespace
}  // namespace vuro
