// The floating panel on a real desktop: a program of the test's own owns
// it (tokvane-panel-under-test), another program (xmessage) is the one the
// user was in.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTemporaryDir>

#include "tests/desktop/support/AnotherProgram.hpp"
#include "tests/desktop/support/ProgramLines.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/desktop/support/X11Probe.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane::testing {
namespace {

struct PanelFrame {
  uint32_t window = 0;
  QRect frame;
};

// "ID X Y W H" as the program prints it.
std::optional<PanelFrame> parseFrame(const std::optional<QString>& line) {
  if (!line) return std::nullopt;
  const QStringList parts = line->split(QLatin1Char(' '));
  if (parts.size() != 5) return std::nullopt;
  return PanelFrame{parts[0].toUInt(), QRect(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt())};
}

class PanelProgram : public ProgramLines {
 public:
  explicit PanelProgram(const QString& settings,
                        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
      : ProgramLines(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-panel-under-test"), {settings}, environment) {}

  std::optional<PanelFrame> show() {
    send(QStringLiteral("show"));
    return parseFrame(waitForLine(QStringLiteral("shown")));
  }
  std::optional<PanelFrame> where() {
    send(QStringLiteral("where"));
    return parseFrame(waitForLine(QStringLiteral("where")));
  }
};

class PanelDesktop : public ::testing::Test {
 protected:
  QString settingsPath() const { return dir.filePath(QStringLiteral("panel.ini")); }
  QTemporaryDir dir;
};

TEST_F(PanelDesktop, OpensUnderThePointerKeepsTheUsersProgramActiveAndHidesWhenTheUserGoesElsewhere) {
  // A second program's window, for the user to click into later.
  ProgramLines elsewhere(QStringLiteral(TOKVANE_BIN_DIR "/tokvane-paste-target"), {});
  ASSERT_TRUE(elsewhere.waitForLine(QStringLiteral("ready")));
  const uint32_t elsewhereWindow = windowNamed(QStringLiteral("paste target"));
  ASSERT_NE(elsewhereWindow, 0U);
  // Clear of where the panel will open (the middle of the screen).
  xdotool(
      {QStringLiteral("windowmove"), QString::number(elsewhereWindow), QStringLiteral("40"), QStringLiteral("700")});
  AnotherProgram userProgram;
  ASSERT_NE(userProgram.window(), 0U);
  ASSERT_TRUE(userProgram.click());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint pointer = screen.center() + QPoint(screen.width() / 4, 0);
  xdotool({QStringLiteral("mousemove"), QString::number(pointer.x()), QString::number(pointer.y())});

  PanelProgram program(settingsPath());
  ASSERT_TRUE(program.waitForLine(QStringLiteral("ready")));
  const std::optional<PanelFrame> shown = program.show();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(screen.contains(shown->frame)) << "the panel left the screen under the pointer";
  // Centred on the screen's work area (no panels here: the whole screen).
  EXPECT_EQ(shown->frame.center().x(), QGuiApplication::primaryScreen()->availableGeometry().center().x());

  // Mapped, and the user's program is still the active one.
  ASSERT_TRUE(waitFor([&] { return X11Probe::windowName(shown->window) == QStringLiteral("floating panel"); }));
  waitFor([] { return false; }, 400);
  EXPECT_EQ(X11Probe::activeWindow(), userProgram.window());

  // Yet the keys go to the panel.
  xdotool({QStringLiteral("type"), QStringLiteral("q")});
  EXPECT_EQ(program.waitForLine(QStringLiteral("key")), QStringLiteral("q"));
  EXPECT_EQ(X11Probe::activeWindow(), userProgram.window());

  // The user clicks into another program: the panel goes away, and gives
  // the keyboard and the pointer back (the next click activates that
  // program).
  const QStringList clickElsewhere = {
      QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(elsewhereWindow),
      QStringLiteral("20"),        QStringLiteral("20"),       QStringLiteral("click"),
      QStringLiteral("1")};
  xdotool(clickElsewhere);
  EXPECT_TRUE(program.waitForLine(QStringLiteral("hidden")));
  xdotool(clickElsewhere);
  EXPECT_TRUE(waitFor([&] { return X11Probe::activeWindow() == elsewhereWindow; }));
}

TEST_F(PanelDesktop, AMovedPanelComesBackWhereItWasInTheNextRun) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  xdotool({QStringLiteral("mousemove"), QString::number(screen.center().x()), QString::number(screen.center().y())});
  QRect movedTo;
  {
    PanelProgram first(settingsPath());
    ASSERT_TRUE(first.waitForLine(QStringLiteral("ready")));
    const std::optional<PanelFrame> shown = first.show();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(waitFor([&] { return X11Probe::windowName(shown->window) == QStringLiteral("floating panel"); }));
    // Moved the way a window manager moves a window.
    xdotool(
        {QStringLiteral("windowmove"), QString::number(shown->window), QStringLiteral("137"), QStringLiteral("91")});
    ASSERT_TRUE(waitFor([&] {
      const std::optional<PanelFrame> now = first.where();
      return now && now->frame.topLeft() == QPoint(137, 91);
    }));
    movedTo = first.where()->frame;
    first.send(QStringLiteral("hide"));
    ASSERT_TRUE(first.waitForLine(QStringLiteral("hidden")));
    ASSERT_TRUE(first.quit());
  }
  PanelProgram second(settingsPath());
  ASSERT_TRUE(second.waitForLine(QStringLiteral("ready")));
  const std::optional<PanelFrame> shown = second.show();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->frame, movedTo);
  ASSERT_TRUE(waitFor([&] {
    const std::optional<PanelFrame> now = second.where();
    return now && now->frame == movedTo;
  })) << "the window manager put it elsewhere";
}

}  // namespace
}  // namespace tokvane::testing
