// Every way into the settings window on a desktop, with the program's
// delegate on the private bus and the test X server under openbox: the
// status menu's "Settings…" clicked as a panel sends it, the gear in the
// popover clicked for real, Ctrl+, pressed in the popover. Each time the
// window comes up focused (the window manager's active window) and titled
// by its page, even though another program's window was just clicked; and
// the pinned provider chosen in the window changes the label on the bus.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <string>

#include "Tokvane/App/AppDelegate.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "TokvaneQt/Windows/WindowActivation.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "tests/desktop/support/AnotherProgram.hpp"
#include "tests/desktop/support/ShellOnDesktop.hpp"
#include "tests/desktop/support/WindowIdentity.hpp"
#include "tests/desktop/support/X11Probe.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane {
namespace {

using testing::AnotherProgram;
using testing::pumpUntil;
using testing::ShellOnDesktop;
namespace X11Probe = testing::X11Probe;

using testing::clickAt;
using testing::xdotool;

// The General page's title as the window manager shows it.
const QString generalTitle = QStringLiteral("General \u2014 Tokvane");

class SettingsOnDesktop : public ShellOnDesktop {
 protected:
  void SetUp() override {
    ShellOnDesktop::SetUp();
    if (IsSkipped()) return;
    other = std::make_unique<AnotherProgram>();
    ASSERT_NE(other->window(), 0U);
  }
  void TearDown() override {
    other.reset();
    ShellOnDesktop::TearDown();
  }

  QWidget* settings() const {
    return delegate && delegate->settingsWindow() ? delegate->settingsWindow()->window() : nullptr;
  }
  bool settingsShown() const { return settings() != nullptr && settings()->isVisible(); }
  // The window manager made the settings window the active window.
  bool settingsActive() const { return settingsShown() && X11Probe::activeWindow() == settingsWindow(); }
  QString settingsTitle() const { return X11Probe::windowName(settingsWindow()); }
  // Its native window as it is now (a closed window shown again gets a new
  // one, which QWidget::winId() does not follow).
  uint32_t settingsWindow() const { return static_cast<uint32_t>(settings()->windowHandle()->winId()); }

  void openPopover() {
    ASSERT_EQ(callItem(QStringLiteral("Activate"), {640, 0}).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(pumpUntil([&] { return popoverShown() && delegate->popover()->window()->isActiveWindow(); }));
  }

  // The windows of this process the window manager shows.
  static QStringList shownWindowsOfThisProgram() {
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(QCoreApplication::applicationPid())});
    search.waitForFinished(5000);
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  std::unique_ptr<AnotherProgram> other;
};

TEST_F(SettingsOnDesktop, TheStatusMenusEntryOpensTheWindowFocusedOnGeneral) {
  launch(false);
  ASSERT_TRUE(other->click());
  // The host says when the entry was clicked: after the click in the other
  // program.
  const uint32_t clicked = X11Probe::serverTime();
  clickEntry(QStringLiteral("Settings…"), clicked);
  ASSERT_TRUE(pumpUntil([&] { return settingsActive(); }));
  // Titled by its page; what the desktop shows names the program too.
  EXPECT_EQ(settings()->windowTitle(), QStringLiteral("General"));
  EXPECT_EQ(settingsTitle(), generalTitle);
  const testing::WindowRole role = testing::windowRole(QString::number(settingsWindow()));
  EXPECT_EQ(role.transientFor, QString());
  EXPECT_EQ(role.types.value(0), QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")) << role.types.join(' ').toStdString();
  // The window is all the program shows: none of the widgets made for its
  // pages shows up as a window of its own.
  EXPECT_EQ(shownWindowsOfThisProgram().join(QLatin1Char(' ')).toStdString(), std::to_string(settingsWindow()));
  const auto userTime = X11Probe::userTime(settingsWindow());
  ASSERT_TRUE(userTime.has_value());
  EXPECT_TRUE(*userTime == clicked || WindowActivation::isAfter(*userTime, clicked));

  // The main menu's Ctrl+W closes it; asked for again, the same window
  // comes back to the front.
  const QWidget* first = settings();
  xdotool({QStringLiteral("key"), QStringLiteral("ctrl+w")});
  ASSERT_TRUE(pumpUntil([&] { return !settingsShown(); }));
  ASSERT_TRUE(other->click());
  clickEntry(QStringLiteral("Settings…"), X11Probe::serverTime());
  ASSERT_TRUE(pumpUntil([&] { return settingsActive(); }));
  EXPECT_EQ(settings(), first);
  // Its new native window is still a utility window without a parent.
  EXPECT_EQ(testing::windowRole(QString::number(settingsWindow())).types.value(0),
            QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY"));
}

TEST_F(SettingsOnDesktop, TheGearInThePopoverClosesItAndOpensTheWindow) {
  launch(false);
  ASSERT_TRUE(pumpUntil([&] { return limitsArrived(); }));
  ASSERT_TRUE(other->click());
  openPopover();
  QAbstractButton* gear = nullptr;
  for (auto* button : delegate->popover()->window()->findChildren<QAbstractButton*>()) {
    if (button->accessibleName() == QLatin1String("Settings")) gear = button;
  }
  ASSERT_NE(gear, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return gear->isVisible(); }));
  // Where the gear ends up once the popover has grown to its content: the
  // same place for a while.
  QPoint at;
  int still = 0;
  ASSERT_TRUE(pumpUntil([&] {
    const QPoint now = gear->mapToGlobal(gear->rect().center());
    still = now == at ? still + 1 : 0;
    at = now;
    pumpUntil([] { return false; }, 50);
    return still >= 6;
  }));
  clickAt(gear->mapToGlobal(gear->rect().center()));
  ASSERT_TRUE(pumpUntil([&] { return settingsActive(); }));
  EXPECT_FALSE(popoverShown());
  EXPECT_EQ(settingsTitle(), generalTitle);
}

TEST_F(SettingsOnDesktop, CtrlCommaInThePopoverOpensTheWindow) {
  launch(false);
  ASSERT_TRUE(other->click());
  openPopover();
  xdotool({QStringLiteral("key"), QStringLiteral("ctrl+comma")});
  ASSERT_TRUE(pumpUntil([&] { return settingsActive(); }));
  EXPECT_FALSE(popoverShown());
  EXPECT_EQ(settingsTitle(), generalTitle);
}

TEST_F(SettingsOnDesktop, ThePinnedProviderChosenInTheWindowChangesTheLabel) {
  launch(true);
  ASSERT_TRUE(pumpUntil([&] { return limitsArrived(); }));
  ASSERT_TRUE(waitForLabel(QStringLiteral("60% · ")));  // Claude
  clickEntry(QStringLiteral("Settings…"), X11Probe::serverTime());
  ASSERT_TRUE(pumpUntil([&] { return settingsActive(); }));

  QComboBox* provider = nullptr;
  for (auto* row : settings()->findChildren<vuro::SettingsRow*>()) {
    if (row->title() == QLatin1String("Provider")) provider = qobject_cast<QComboBox*>(row->trailing());
  }
  ASSERT_NE(provider, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return provider->isVisible(); }));
  ASSERT_EQ(provider->currentText(), QStringLiteral("Claude"));
  const int codex = provider->findText(QStringLiteral("Codex"));
  ASSERT_GE(codex, 0);
  // Opened with a click, then chosen with the keyboard, as a user does.
  // A click that lands while the window manager is still settling the new
  // window can be lost; the user clicks again.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    clickAt(provider->mapToGlobal(provider->rect().center()));
    opened = pumpUntil([&] { return provider->view()->isVisible(); }, 3000);
  }
  ASSERT_TRUE(opened);
  QStringList keys{QStringLiteral("key")};
  for (int i = provider->currentIndex(); i < codex; ++i) keys << QStringLiteral("Down");
  keys << QStringLiteral("Return");
  xdotool(keys);
  ASSERT_TRUE(pumpUntil([&] { return delegate->preferences()->pinnedProvider() == ProviderID::codex; }));
  EXPECT_TRUE(waitForLabel(QStringLiteral("88% · ")));
  EXPECT_EQ(provider->currentText(), QStringLiteral("Codex"));
}

}  // namespace
}  // namespace tokvane
