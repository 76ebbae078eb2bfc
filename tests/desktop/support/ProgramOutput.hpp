#pragma once

// A command-line tool run to its end (xdotool, xprop, dbus-send), for what
// it prints: the desktop's state read from outside the program under test.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tokvane::testing {

// What `program` wrote on its standard output; it is given `ms` to finish
// and what it wrote by then is all there is.
inline QString programOutput(const QString& program, const QStringList& arguments, int ms = 10000) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished(ms);
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

}  // namespace tokvane::testing
