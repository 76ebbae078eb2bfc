#pragma once

// Another program's window on the test display (xmessage), which the user
// has just clicked: the focused window that a window opened for a panel
// click must take the focus from.

#include <QApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QProcess>
#include <QStringList>
#include <cstdint>

#include "tests/desktop/support/X11Probe.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane::testing {

class AnotherProgram {
 public:
  AnotherProgram() {
    process_.start(QStringLiteral("xmessage"),
                   {QStringLiteral("-geometry"), QStringLiteral("+40+40"), QStringLiteral("another program")});
    if (!process_.waitForStarted()) return;
    // Its top-level window, once mapped (xmessage's class is "Xmessage").
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--class"), QStringLiteral("Xmessage")});
    if (!search.waitForFinished(5000)) return;
    const QStringList found = QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (!found.isEmpty()) window_ = found.constLast().toUInt();
  }
  ~AnotherProgram() {
    process_.kill();
    process_.waitForFinished();
  }
  AnotherProgram(const AnotherProgram&) = delete;
  AnotherProgram& operator=(const AnotherProgram&) = delete;

  // Its window, 0 when it never showed.
  uint32_t window() const { return window_; }
  // A real click in it; returns once the window manager made it active.
  bool click() const {
    xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window_), QStringLiteral("5"),
             QStringLiteral("5"), QStringLiteral("click"), QStringLiteral("1")});
    const QDeadlineTimer deadline(3000);
    while (X11Probe::activeWindow() != window_ && !deadline.hasExpired()) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return X11Probe::activeWindow() == window_;
  }

 private:
  QProcess process_;
  uint32_t window_ = 0;
};

}  // namespace tokvane::testing
