#pragma once

// The pointer and the keyboard of the desktop tests: xdotool, which sends
// its events through the X server as a person's would arrive.

#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tokvane::testing {

// Runs xdotool with `arguments` to its end; a run that cannot start, takes
// longer than `ms` or fails is a failure of the test (the test goes on).
// Whether it succeeded.
inline bool xdotool(const QStringList& arguments, int ms = 10000) {
  QProcess process;
  process.start(QStringLiteral("xdotool"), arguments);
  const bool finished = process.waitForFinished(ms);
  const bool succeeded = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
  EXPECT_TRUE(succeeded) << "xdotool " << arguments.join(QLatin1Char(' ')).toStdString() << ": "
                         << (finished ? process.readAllStandardError().toStdString() : std::string("did not finish"));
  return succeeded;
}

// Presses and lets go of `keys` ("Tab", "ctrl+w", "space"), in xdotool's names.
inline bool pressKeys(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }

// Moves the pointer to `point` (screen pixels) and clicks its first button there.
inline bool clickAt(QPoint point) {
  return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                  QStringLiteral("click"), QStringLiteral("1")});
}

}  // namespace tokvane::testing
