// The paste service on a real desktop: the text goes into another program's
// focused field (tokvane-paste-target), which the service first makes the
// active window again, while the user still holds the shortcut's modifiers.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>

#include "VuroPaste/Accessibility.hpp"
#include "VuroPaste/PasteService.hpp"
#include "tests/desktop/support/AnotherProgram.hpp"
#include "tests/desktop/support/ProgramLines.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/desktop/support/X11Probe.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane::testing {
namespace {

// Starts the small program that shows what is pasted into its field and
// clicks into it, so it is the active window; its window, or 0.
uint32_t startFocusedTarget(ProgramLines& target) {
  if (!target.waitForLine(QStringLiteral("ready"))) return 0;
  const uint32_t window = windowNamed(QStringLiteral("paste target"));
  if (window == 0) return 0;
  xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window), QStringLiteral("20"),
           QStringLiteral("20"), QStringLiteral("click"), QStringLiteral("1")});
  return waitFor([&] { return X11Probe::activeWindow() == window; }) ? window : 0;
}

TEST(PasteDesktop, TheTextArrivesInTheOtherProgramOnceTheUserLetGoOfTheShortcut) {
  ASSERT_TRUE(vuro::Accessibility::isTrusted());
  ProgramLines target(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-paste-target"), {});
  const uint32_t targetWindow = startFocusedTarget(target);
  ASSERT_NE(targetWindow, 0U);

  // The user went on to another program, then pressed Shift+Ctrl and the
  // shortcut's key; the paste is asked for while Shift and Ctrl are down
  // (Shift+Ctrl+V is no paste in a line edit).
  AnotherProgram other;
  ASSERT_TRUE(other.click());
  vuro::PasteService::copy(QStringLiteral("pasted by the kit"));
  ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("shift"), QStringLiteral("ctrl")}));
  QProcess::startDetached(QStringLiteral("sh"),
                          {QStringLiteral("-c"), QStringLiteral("sleep 0.4; xdotool keyup ctrl shift")});
  ASSERT_TRUE(vuro::PasteService::paste(targetWindow));

  EXPECT_EQ(target.waitForLine(QStringLiteral("text")), QStringLiteral("pasted by the kit"));
  EXPECT_EQ(X11Probe::activeWindow(), targetWindow);
  // Nothing is left held down behind the paste.
  EXPECT_TRUE(waitFor([] { return QGuiApplication::queryKeyboardModifiers() == Qt::NoModifier; }));
}

TEST(PasteDesktop, TheKeystrokeAloneGoesToTheActiveWindow) {
  ProgramLines target(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-paste-target"), {});
  const uint32_t targetWindow = startFocusedTarget(target);
  ASSERT_NE(targetWindow, 0U);
  vuro::PasteService::copy(QStringLiteral("second"));
  waitFor([] { return false; }, 100);
  ASSERT_TRUE(vuro::PasteService::sendPasteKeystroke());
  EXPECT_EQ(target.waitForLine(QStringLiteral("text")), QStringLiteral("second"));
}

}  // namespace
}  // namespace tokvane::testing
