#pragma once

// Waiting on the real desktop: the window manager and the X server answer
// in their own time, so a test runs Qt's events until what it expects holds.

#include <QApplication>
#include <QDeadlineTimer>
#include <functional>

namespace tokvane::testing {

// Processes Qt events until `condition` holds (true) or `ms` passed (false).
inline bool waitFor(const std::function<bool()>& condition, int ms = 3000) {
  QDeadlineTimer deadline(ms);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

}  // namespace tokvane::testing
