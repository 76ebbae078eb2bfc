// The popover on a real X server with a window manager: it opens where the
// placement puts it under a status item, a click outside closes it, a click
// on the status item within the reopen guard of that close does not open it
// again (later it does), and each opening refreshes stale limits once.
// The status item is played by a small window of our own at the top edge.

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "Tokvane/App/PopoverToggle.hpp"
#include "Tokvane/Popover/OutsideClickWatch.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/Popover/PopoverHeight.hpp"
#include "Tokvane/Popover/PopoverRoot.hpp"
#include "TokvaneEngine/Settings/PreferenceValues.hpp"
#include "Tokvane/Popover/PopoverPlacement.hpp"
#include "TokvaneQt/Controls/FocusRing.hpp"
#include "tests/interface/support/PopoverModel.hpp"
#include "tests/support/FocusChain.hpp"
#include "tests/desktop/support/AnotherProgram.hpp"
#include "tests/desktop/support/WindowIdentity.hpp"
#include "tests/desktop/support/X11Probe.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane {
namespace {

using popovertest::PopoverModel;

bool waitFor(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

using testing::AnotherProgram;
using testing::clickAt;
using testing::xdotool;

// A 24-pixel square at the top of the screen that toggles the popover on a
// press, as the status item's click does.
class StandInItem final : public QWidget {
 public:
  explicit StandInItem(std::function<void()> onPress)
      : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint),
        onPress_(std::move(onPress)) {
    setFixedSize(24, 24);
  }

 protected:
  void mousePressEvent(QMouseEvent*) override { onPress_(); }

 private:
  std::function<void()> onPress_;
};

class PopoverDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    harness.makePresent(ProviderID::claude);
    controller = std::make_unique<PopoverController>(
        *harness.model, harness.preferences, [] {}, harness.locations);
    item = std::make_unique<StandInItem>([this] { toggle(); });
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    item->move(screen.right() - 180, 0);
    item->show();
    ASSERT_TRUE(waitFor([&] { return item->isVisible() && item->windowHandle()->isExposed(); }));
    // A top panel 24 pixels high holds the item.
    anchor = PopoverAnchor{QRect(item->pos(), item->size()), std::nullopt, screen, screen.adjusted(0, 24, 0, 0)};
    ASSERT_TRUE(waitFor([&] { return controller->height().contentHeight() > 0; }));
  }
  void TearDown() override {
    controller->close();
    QApplication::processEvents();
  }

  void toggle() {
    switch (popoverToggle(controller->isShown(), controller->closedAt(), std::chrono::steady_clock::now())) {
      case PopoverToggle::close: controller->close(); break;
      case PopoverToggle::show: controller->show(anchor); break;
      case PopoverToggle::nothing: break;
    }
  }

  bool mapped() { return controller->isShown() && controller->window()->windowHandle()->isExposed(); }
  // Closed and off the screen: faded out, hidden, and unmapped by the X
  // server.
  bool gone() {
    const QWidget* window = controller->window();
    return !window->isVisible() && (window->windowHandle() == nullptr || !window->windowHandle()->isExposed());
  }
  // The reopen guard of the last close is over: a click on the item opens
  // the popover again.
  bool pastReopenGuard() {
    return popoverToggle(false, controller->closedAt(), std::chrono::steady_clock::now()) == PopoverToggle::show;
  }

  PopoverModel harness;
  std::unique_ptr<PopoverController> controller;
  std::unique_ptr<StandInItem> item;
  PopoverAnchor anchor;
};

TEST_F(PopoverDesktop, AClickOnTheItemOpensThePopoverUnderIt) {
  clickAt(item->geometry().center());
  ASSERT_TRUE(waitFor([&] { return mapped(); }));
  QWidget* window = controller->window();
  const QPoint expected = popoverOrigin(anchor, window->size());
  ASSERT_TRUE(waitFor([&] { return window->frameGeometry().topLeft() == expected; }))
      << window->frameGeometry().x() << "," << window->frameGeometry().y() << " instead of " << expected.x() << ","
      << expected.y();
  EXPECT_GE(window->y(), 24);  // below the panel
  EXPECT_EQ(window->width(), 420);
  EXPECT_TRUE(window->geometry().intersects(QRect(item->x() - 210, 24, 420, 10)));
}

// On X11 (XWayland too) the popover is as tall as the tab that shows: its
// content's height, up to 80 % of the visible height (native Wayland keeps
// the tallest tab's, see PopoverHeight). docs/DESKTOPS.md says so.
TEST_F(PopoverDesktop, OnX11ItIsAsTallAsTheTabThatShows) {
  controller->show(anchor);
  ASSERT_TRUE(waitFor([&] { return mapped(); }));
  const int cap = static_cast<int>(std::ceil(anchor.available.height() * PopoverHeight::screenShare));
  std::vector<int> heights;
  for (const PopoverTab tab : allPopoverTabs) {
    harness.preferences.setPopoverTab(tab);
    // The tab reports its content's height; the window takes it.
    waitFor([] { return false; }, 300);
    ASSERT_TRUE(controller->height().target().has_value());
    const int target = *controller->height().target();
    EXPECT_EQ(target, std::min(static_cast<int>(std::ceil(controller->height().contentHeight())), cap));
    // The window follows, down to the least height its frame allows.
    waitFor([&] { return controller->window()->height() == target; }, 1000);
    heights.push_back(controller->window()->height());
    EXPECT_LE(heights.back(), std::max(target, controller->window()->minimumSizeHint().height()));
    std::printf("%s tab: %d px (its content %d px)\n", rawValue(tab).data(), heights.back(), target);
  }
  std::sort(heights.begin(), heights.end());
  EXPECT_NE(heights.front(), heights.back()) << "every tab had one height";
}

TEST_F(PopoverDesktop, AClickOutsideClosesItAndAClickOnTheItemRightAfterDoesNotReopenIt) {
  controller->show(anchor);
  ASSERT_TRUE(waitFor([&] { return mapped(); }));
  const QRect popover = controller->window()->frameGeometry();
  clickAt(QPoint(20, popover.bottom() + 40));
  ASSERT_TRUE(waitFor([&] { return !controller->isShown(); }));
  ASSERT_TRUE(controller->closedAt());

  // Open again, then click the item itself: the pointer grab takes the
  // press and closes the popover; the item's own activation, arriving right
  // after (a tray host sends it over the bus), falls within the guard.
  ASSERT_TRUE(waitFor([&] { return gone(); }));
  controller->show(anchor);
  ASSERT_TRUE(waitFor([&] { return mapped(); }));
  clickAt(item->geometry().center());
  ASSERT_TRUE(waitFor([&] { return !controller->isShown(); }));
  toggle();
  EXPECT_FALSE(controller->isShown());

  // Past the guard the same click opens it.
  ASSERT_TRUE(waitFor([&] { return gone() && pastReopenGuard(); }));
  clickAt(item->geometry().center());
  EXPECT_TRUE(waitFor([&] { return mapped(); }));
}

// The window manager the desktop tier started, if the tier says which.
std::optional<pid_t> windowManager() {
  bool ok = false;
  const int pid = qEnvironmentVariableIntValue("TOKVANE_DESKTOP_WM_PID", &ok);
  if (!ok || pid <= 0) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Stops the window manager for as long as it lives: windows asked for
// meanwhile are mapped when it goes on.
class PausedWindowManager {
 public:
  explicit PausedWindowManager(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~PausedWindowManager() { resume(); }
  PausedWindowManager(const PausedWindowManager&) = delete;
  PausedWindowManager& operator=(const PausedWindowManager&) = delete;
  void resume() {
    if (pid_ != 0) ::kill(pid_, SIGCONT);
    pid_ = 0;
  }

 private:
  pid_t pid_;
};

// The window manager maps the popover a while after it was shown, as a
// busy desktop does: until then the X server refuses the pointer to it
// (the window cannot be seen yet), and it must be asked again. Once mapped
// it holds the pointer (a click on the bare root, which moves the focus on
// no host but this one, reaches it), and that click closes it, on the
// first opening as on a later one.
TEST_F(PopoverDesktop, AClickOnTheBareRootClosesItAfterTheWindowManagerMappedItLate) {
  const std::optional<pid_t> wm = windowManager();
  if (!wm) GTEST_SKIP() << "run by scripts/test-desktop, which names its window manager";
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    PausedWindowManager paused(*wm);
    controller->show(anchor);
    waitFor([] { return false; }, 300);
    ASSERT_FALSE(controller->window()->windowHandle()->isExposed()) << "mapped without the window manager";
    paused.resume();
    ASSERT_TRUE(waitFor([&] { return mapped(); }));
    // The popover holds the pointer: no other program gets it.
    EXPECT_TRUE(waitFor([] { return !testing::X11Probe::pointerFree(); }, 500));
    const QRect popover = controller->window()->frameGeometry();
    clickAt(QPoint(20, popover.bottom() + 40));
    EXPECT_TRUE(waitFor([&] { return !controller->isShown(); }, 2000));
    controller->close();
    ASSERT_TRUE(waitFor([&] { return gone(); }));
  }
}

// A person's click outside: the button goes down, the popover closes and
// gives the pointer back, and the button comes up a moment later over
// another window, so the program never sees it come up. The next opening
// still holds the pointer and closes on the next such click, however many
// times in a row (the program's own idea of the buttons stayed "down").
TEST_F(PopoverDesktop, ASlowClickOutsideClosesItAtEveryOpening) {
  for (int opening = 1; opening <= 3; ++opening) {
    SCOPED_TRACE(opening);
    controller->show(anchor);
    ASSERT_TRUE(waitFor([&] { return mapped(); }));
    EXPECT_TRUE(waitFor([] { return !testing::X11Probe::pointerFree(); }, 1000)) << "the pointer is not held";
    const QRect popover = controller->window()->frameGeometry();
    xdotool({QStringLiteral("mousemove"), QStringLiteral("20"), QString::number(popover.bottom() + 40),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    EXPECT_TRUE(waitFor([&] { return !controller->isShown(); }, 2000));
    waitFor([] { return false; }, 100);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    controller->close();
    ASSERT_TRUE(waitFor([&] { return gone(); }));
  }
}

// What the window manager and the panels read of the popover, at every
// opening (the window manager drops a window's states when it is hidden):
// a utility window that names no parent window (a parent no window manager
// knows is logged as invalid), out of every taskbar and pager.
TEST_F(PopoverDesktop, EveryOpeningIsAParentlessUtilityWindowOutOfTaskbarsAndPagers) {
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    controller->show(anchor);
    ASSERT_TRUE(waitFor([&] { return mapped(); }));
    const testing::WindowRole role = testing::windowRole(QString::number(controller->window()->winId()));
    EXPECT_EQ(role.transientFor, QString());
    ASSERT_FALSE(role.types.isEmpty());
    EXPECT_EQ(role.types.constFirst(), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
    EXPECT_TRUE(role.states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
        << role.states.join(' ').toStdString();
    EXPECT_TRUE(role.states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER")))
        << role.states.join(' ').toStdString();
    EXPECT_TRUE(role.states.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << role.states.join(' ').toStdString();
    controller->close();
    ASSERT_TRUE(waitFor([&] { return gone(); }));
  }
}

TEST_F(PopoverDesktop, OpeningRefreshesStaleLimitsOnce) {
  EXPECT_EQ(harness.provider(ProviderID::claude).fetches(), 0);
  clickAt(item->geometry().center());
  ASSERT_TRUE(waitFor([&] { return mapped(); }));
  ASSERT_TRUE(
      waitFor([&] { return harness.provider(ProviderID::claude).fetches() == 1 && !harness.model->isRefreshing(); }));
  // Opening again while the limits are fresh fetches nothing.
  controller->close();
  ASSERT_TRUE(waitFor([&] { return gone() && pastReopenGuard(); }));
  clickAt(item->geometry().center());
  ASSERT_TRUE(waitFor([&] { return mapped(); }));
  QThread::msleep(100);
  QApplication::processEvents();
  EXPECT_EQ(harness.provider(ProviderID::claude).fetches(), 1);
}

// Another top-level window of ours, as the settings window is (played by a
// plain window): the pointer grab leaves its presses to it, and the focus
// it takes stays in the program. A press in it is a click outside all the
// same, and still does in it what it does; it taking the focus from the
// keyboard closes the popover too, and so does Escape pressed in it.
class OurOtherWindow final : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST_F(PopoverDesktop, AClickTheFocusOrEscapeInAnotherWindowOfOursClosesIt) {
  OurOtherWindow settings;
  settings.setWindowTitle(QStringLiteral("Settings"));
  settings.setGeometry(60, 300, 300, 200);
  settings.show();
  ASSERT_TRUE(waitFor([&] { return settings.windowHandle()->isExposed(); }));

  controller->show(anchor);
  ASSERT_TRUE(waitFor([&] { return mapped() && controller->window()->isActiveWindow(); }));
  ASSERT_FALSE(controller->window()->frameGeometry().intersects(settings.frameGeometry()));
  clickAt(settings.frameGeometry().center());
  EXPECT_TRUE(waitFor([&] { return !controller->isShown(); })) << "open after a click in our other window";
  EXPECT_TRUE(waitFor([&] { return settings.presses == 1; }));

  ASSERT_TRUE(waitFor([&] { return gone(); }));
  controller->show(anchor);
  ASSERT_TRUE(waitFor([&] { return mapped() && controller->window()->isActiveWindow(); }));
  xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(settings.winId())});
  EXPECT_TRUE(waitFor([&] { return !controller->isShown(); }, 3000)) << "open after our other window took the focus";

  ASSERT_TRUE(waitFor([&] { return gone(); }));
  controller->show(anchor);
  ASSERT_TRUE(waitFor([&] { return mapped(); }));
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QCoreApplication::sendEvent(settings.windowHandle(), &escape);
  EXPECT_FALSE(controller->isShown()) << "open after Escape in our other window";
}

// The focus passing through another window on its way back (mutter hands
// it through a window of its own as the popover opens) is no click
// outside; the focus staying away is.
TEST(OutsideClickWatchOnDesktop, AFocusThatPassesByIsNoClickOutside) {
  AnotherProgram other;
  ASSERT_NE(other.window(), 0U);
  QWidget popup(nullptr, Qt::FramelessWindowHint);
  popup.setGeometry(700, 300, 200, 100);
  popup.show();
  ASSERT_TRUE(waitFor([&] { return popup.windowHandle()->isExposed(); }));
  const QString popupWindow = QString::number(popup.winId());
  xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), popupWindow});
  ASSERT_TRUE(waitFor([&] { return OutsideClickWatch::inputFocus() == popup.winId(); }));

  OutsideClickWatch watch(popup);
  int outside = 0;
  QObject::connect(&watch, &OutsideClickWatch::outside, [&] { ++outside; });
  watch.start();
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(other.window())});
    ASSERT_TRUE(waitFor([&] { return watch.focusIsAway(); })) << "the watch never saw the focus away";
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), popupWindow});
    ASSERT_TRUE(waitFor([&] { return !watch.focusIsAway(); })) << "the watch never saw the focus back";
    EXPECT_EQ(outside, 0);
  }
  // Gone for good: outside.
  xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(other.window())});
  EXPECT_TRUE(waitFor([&] { return outside > 0; }, 3000));
  watch.stop();
}

}  // namespace
}  // namespace tokvane

namespace tokvane {
namespace {

// Tab, pressed on the keyboard, walks the shown popover top to bottom: the
// Another program taking the focus from the keyboard (no click for the
// pointer grab to see) closes the popover, at every opening: one opened
// again right after a close, while the window manager is slow to map it,
// too.
TEST_F(PopoverDesktop, AnotherProgramTakingTheFocusClosesItButAReopenedOneStays) {
  const std::optional<pid_t> wm = windowManager();
  if (!wm) GTEST_SKIP() << "run by scripts/test-desktop, which names its window manager";
  AnotherProgram other;
  ASSERT_NE(other.window(), 0U);
  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    controller->show(anchor);
    ASSERT_TRUE(waitFor([&] { return mapped() && controller->window()->isActiveWindow(); }));
    {
      controller->close();
      waitFor([] { return false; }, 200);
      PausedWindowManager paused(*wm);
      controller->show(anchor);
      waitFor([] { return false; }, 800);
      EXPECT_TRUE(controller->isShown()) << "closed as it reopened";
    }
    ASSERT_TRUE(waitFor([&] { return mapped() && controller->window()->isActiveWindow(); }));
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(other.window())});
    EXPECT_TRUE(waitFor([&] { return !controller->isShown(); }, 3000)) << "open after another program took the focus";
    ASSERT_TRUE(waitFor([&] { return gone(); }));
  }
}

// tab picker, the card's link, then the footer's Refresh, Settings and Quit,
// and back to the picker; each stop shows the focus ring.
TEST_F(PopoverDesktop, TabWalksThePopoverTopToBottomShowingTheRing) {
  FocusRing::watchInput();
  ProviderLimits limits;
  limits.windows = {LimitWindow("s", "Session", 0.4, 18000, Date::now() + 3600, LimitSource::live())};
  harness.setLimits(ProviderID::claude, limits);
  controller->show(anchor);
  ASSERT_TRUE(waitFor([&] { return mapped(); }));
  ASSERT_TRUE(waitFor([&] { return controller->window()->isActiveWindow(); }));
  QStringList stops;
  for (int i = 0; i < 12; ++i) {
    QWidget* before = QApplication::focusWidget();
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() != before; })) << "Tab moved nothing";
    QWidget* stop = QApplication::focusWidget();
    ASSERT_NE(stop, nullptr);
    EXPECT_TRUE(FocusRing::isShown(*stop)) << testing::stopName(*stop).toStdString();
    stops.append(testing::stopName(*stop));
  }
  // One full round, from the picker.
  const qsizetype start = stops.indexOf(QStringLiteral("View"));
  ASSERT_GE(start, 0) << stops.join(" | ").toStdString();
  const QStringList round = stops.mid(start, 5);
  EXPECT_EQ(round, (QStringList{"View", QStringLiteral("Manage usage \u2197"), "Refresh", "Settings", "Quit"}))
      << stops.join(" | ").toStdString();
}

}  // namespace
}  // namespace tokvane
