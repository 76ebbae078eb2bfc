/*
 * Before an abrupt exit, drains D-Bus calls waiting for the main thread: a blocking ping to the
 * bus orders the queues, then posted meta-call events are dispatched while a scoped filter counts
 * them.
 */
#include "Tokvane/App/PendingAnswers.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QEvent>

namespace tokvane {
namespace {

// Counts the posted calls (meta-call events: QtDBus's deliveries among
// them) the main thread handles while it lives.
class HandledCalls final : public QObject {
 public:
  HandledCalls() { QCoreApplication::instance()->installEventFilter(this); }
  ~HandledCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
  HandledCalls(const HandledCalls&) = delete;
  HandledCalls& operator=(const HandledCalls&) = delete;

  int count = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only meta-call events are counted; every event is still passed on to the default filter
    // unchanged.
    if (event->type() == QEvent::MetaCall) ++count;
    return QObject::eventFilter(watched, event);
  }
};

constexpr int rounds = 5;
constexpr int pingTimeoutMs = 1000;

}  // namespace

void answerPendingCalls(const QDBusConnection& bus) {
  if (!bus.isConnected()) return;
  const QDBusMessage ping =
      QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                     QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
  for (int round = 0; round < rounds; ++round) {
    bus.call(ping, QDBus::Block, pingTimeoutMs);
    // Without an application object there is nothing to filter or dispatch, so the rounds stop.
    if (QCoreApplication::instance() == nullptr) return;
    const HandledCalls handled;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    // A round that dispatched nothing ends the drain; the next ping is not needed.
    if (handled.count == 0) return;
  }
  // Reached only after five busy rounds: one more ping so the last round's answers are on their
  // way too.
  bus.call(ping, QDBus::Block, pingTimeoutMs);
}

}  // namespace tokvane
