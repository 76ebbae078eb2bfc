#include "Tokvane/App/SessionBusWatch.hpp"

namespace tokvane {

SessionBusWatch::SessionBusWatch(QDBusConnection bus, std::function<void()> lost, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), onLost_(std::move(lost)) {
  // A program started without a bus has none to lose.
  if (!bus_.isConnected()) return;
  // The connection says so itself, from no sender, on the local path.
  bus_.connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"), QStringLiteral("org.freedesktop.DBus.Local"),
               QStringLiteral("Disconnected"), this, SLOT(onDisconnected()));
  timer_.setInterval(checkInterval);
  connect(&timer_, &QTimer::timeout, this, [this] { check(); });
  timer_.start();
}

void SessionBusWatch::onDisconnected() { end(); }

void SessionBusWatch::check() {
  if (!bus_.isConnected()) end();
}

void SessionBusWatch::end() {
  if (lost_) return;
  lost_ = true;
  timer_.stop();
  if (onLost_) onLost_();
}

}  // namespace tokvane
