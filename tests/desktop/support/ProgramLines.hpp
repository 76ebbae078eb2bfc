#pragma once

// A program of the test's own, started with arguments and spoken to line by
// line: commands on its standard input, answers read from its output.

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace tokvane::testing {

class ProgramLines {
 public:
  ProgramLines(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, arguments);
    process_.waitForStarted();
  }
  ~ProgramLines() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.kill();
    process_.waitForFinished();
  }
  ProgramLines(const ProgramLines&) = delete;
  ProgramLines& operator=(const ProgramLines&) = delete;

  void send(const QString& command) {
    process_.write((command + QLatin1Char('\n')).toUtf8());
    process_.waitForBytesWritten();
  }

  // The next line that starts with `prefix` (earlier lines are dropped),
  // without the prefix; none when none came within `ms`.
  std::optional<QString> waitForLine(const QString& prefix, int ms = 5000) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
      while (process_.canReadLine()) {
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed();
      }
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      process_.waitForReadyRead(20);
    }
    return std::nullopt;
  }

  // Asks it to quit and waits until it did.
  bool quit() {
    send(QStringLiteral("quit"));
    return process_.waitForFinished(5000);
  }

 private:
  QProcess process_;
};

// The visible window titled `name` (the last one mapped), 0 if none shows
// within five seconds.
inline uint32_t windowNamed(const QString& name) {
  QProcess search;
  search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                           QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name});
  if (!search.waitForFinished(5000)) return 0;
  const QStringList found = QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  return found.isEmpty() ? 0 : found.constLast().toUInt();
}

}  // namespace tokvane::testing
