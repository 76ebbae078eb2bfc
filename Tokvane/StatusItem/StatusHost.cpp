/*
 * Finds out, without blocking, whether a tray host is registered on the session bus and whether it
 * shows labels. ask reads the watcher's IsStatusNotifierHostRegistered property. Only when that is
 * true does askLabels send its questions all at once: the watcher's process ID, and for each label
 * service whether it has an owner. Every reply arrives through whenAnswered on context's thread,
 * and a shared LabelQuestions counts the replies and calls done after the last one. A failed or
 * unanswered question counts as no host, no process name or no service.
 */
#include "Tokvane/StatusItem/StatusHost.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QFile>
#include <QTimer>
#include <memory>

namespace tokvane::StatusHost {
namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
// How long an answer may take before it counts as none. Nothing waits for
// it meanwhile.
constexpr int answerTimeoutMs = 10'000;

QDBusMessage askBus(const QString& method, const QString& name) {
  // The bus daemon's interface has the same name as its service, so busService serves as both.
  QDBusMessage call = QDBusMessage::createMethodCall(busService, busPath, busService, method);
  call << name;
  return call;
}

bool answered(const QDBusMessage& reply) {
  // An error reply, or a reply without arguments, counts as no answer.
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
}

// Calls `then` with the reply once it arrives, on `context`'s thread.
void whenAnswered(const QDBusConnection& bus, const QDBusMessage& call, QObject* context,
                  std::function<void(const QDBusMessage&)> then) {
  // The watcher is a child of context, so if context is destroyed first the watcher and its
  // connection go with it, and `then` never runs.
  auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), context);
  QObject::connect(pending, &QDBusPendingCallWatcher::finished, context,
                   [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                     // deleteLater rather than delete, because the watcher is still inside its own
                     // finished signal.
                     finished->deleteLater();
                     then(finished->reply());
                   });
}

// What is gathered about a host that is there: the watcher's process and
// whether an indicator service is on the bus.
struct LabelQuestions {
  std::function<void(State)> done;
  int open = 0;
  QString watcherProcess;
  bool indicator = false;

  void oneAnswered() {
    // Whichever reply comes last, in any order, reports the state. hosted is true because
    // askLabels runs only after a host was confirmed.
    if (--open == 0) done({.hosted = true, .showsLabel = showsLabels(watcherProcess, indicator)});
  }
};

void askLabels(const QDBusConnection& bus, QObject* context, std::function<void(State)> done) {
  // Shared by every reply handler, so the tally lives until the last answer arrives.
  auto questions = std::make_shared<LabelQuestions>();
  questions->done = std::move(done);
  // One process lookup plus one NameHasOwner per label service: 1 + 2 = 3 answers awaited.
  questions->open = 1 + static_cast<int>(labelServices.size());
  whenAnswered(bus, askBus(QStringLiteral("GetConnectionUnixProcessID"), watcherService), context,
               [questions](const QDBusMessage& reply) {
                 if (answered(reply)) questions->watcherProcess = processName(reply.arguments().constFirst().toUInt());
                 questions->oneAnswered();
               });
  for (const char* service : labelServices) {
    whenAnswered(bus, askBus(QStringLiteral("NameHasOwner"), QString::fromLatin1(service)), context,
                 [questions](const QDBusMessage& reply) {
                   if (answered(reply) && reply.arguments().constFirst().toBool()) questions->indicator = true;
                   questions->oneAnswered();
                 });
  }
}

}  // namespace

bool showsLabels(const QString& watcherProcessName, bool indicatorServicePresent) {
  return indicatorServicePresent || watcherProcessName == QLatin1String("gnome-shell");
}

QString processName(uint pid) {
  if (pid == 0) return {};
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  // The comm file ends with a newline, which trimmed removes.
  return QString::fromUtf8(comm.readAll()).trimmed();
}

void ask(const QDBusConnection& bus, QObject* context, std::function<void(State)> done) {
  if (!bus.isConnected()) {
    // Answered later all the same, as callers expect.
    QTimer::singleShot(0, context, [done = std::move(done)] { done({}); });
    return;
  }
  QDBusMessage get = QDBusMessage::createMethodCall(
      watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
  // bus and context are captured by value so that askLabels can send its questions from inside
  // this reply.
  whenAnswered(bus, get, context, [bus, context, done = std::move(done)](const QDBusMessage& reply) {
    const bool hosted =
        answered(reply) && qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
    if (!hosted) {
      done({});
      return;
    }
    askLabels(bus, context, done);
  });
}

}  // namespace tokvane::StatusHost
