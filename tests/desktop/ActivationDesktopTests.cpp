// Bringing a window to the front with the focus under a window manager that
// keeps focus from windows whose user time is older than the user's last
// action: another program's window has just been clicked, then the request
// comes from elsewhere (the session bus), as a panel's menu click does.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "TokvaneQt/Windows/WindowActivation.hpp"
#include "tests/desktop/support/AnotherProgram.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/desktop/support/X11Probe.hpp"

namespace tokvane {
namespace {

namespace X11Probe = testing::X11Probe;

using testing::waitFor;

class ActivationOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the xcb platform";
    other = std::make_unique<testing::AnotherProgram>();
    ASSERT_NE(other->window(), 0U);
  }

  std::unique_ptr<testing::AnotherProgram> other;
};

// A window of ours, and whether the window manager made it the active one
// and what user time it carries.
class Shown {
 public:
  explicit Shown(const char* title) {
    window.setWindowTitle(QString::fromLatin1(title));
    window.resize(240, 120);
  }
  bool becomesActive() {
    return waitFor([&] { return X11Probe::activeWindow() == static_cast<uint32_t>(window.winId()); });
  }
  // Whether its user time is `time` or later.
  bool userTimeReaches(uint32_t time) const {
    const auto user = X11Probe::userTime(static_cast<uint32_t>(window.winId()));
    return user && (*user == time || WindowActivation::isAfter(*user, time));
  }
  QWidget window;
};

TEST_F(ActivationOnX11, AWindowOpenedForAPanelClickCarriesItsTimeAndTakesTheFocus) {
  Shown shown("settings");
  ASSERT_TRUE(other->click());
  // The panel says when its menu entry was clicked: after the click above.
  const uint32_t clicked = X11Probe::serverTime();
  {
    const WindowActivation::UserAction action(clicked);
    WindowActivation::bringToFront(shown.window);
  }
  EXPECT_TRUE(shown.userTimeReaches(clicked));
  EXPECT_TRUE(shown.becomesActive());
}

TEST_F(ActivationOnX11, WithoutATimeTheServersCurrentTimeIsUsed) {
  Shown shown("settings");
  ASSERT_TRUE(other->click());
  const uint32_t before = X11Probe::serverTime();
  WindowActivation::bringToFront(shown.window);
  EXPECT_TRUE(shown.userTimeReaches(before));
  EXPECT_TRUE(shown.becomesActive());

  // Behind the other program again, then asked for once more.
  ASSERT_TRUE(other->click());
  const uint32_t again = X11Probe::serverTime();
  WindowActivation::bringToFront(shown.window);
  EXPECT_TRUE(shown.userTimeReaches(again));
  EXPECT_TRUE(shown.becomesActive());
}

}  // namespace
}  // namespace tokvane
