#include "platform/qt/DBusDesktopNotifier.hpp"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>
#include <utility>

namespace tokvane {

namespace {

// The urgency byte the freedesktop notification service takes.
uchar urgencyByte(DesktopNotification::Urgency urgency) {
  switch (urgency) {
    case DesktopNotification::Urgency::low: return 0;
    case DesktopNotification::Urgency::normal: return 1;
    case DesktopNotification::Urgency::critical: return 2;
  }
  return 1;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string DBusDesktopNotifier::missingLogLine(const QString& error) {
  return "Tokvane: showing notifications failed: no notification service on the session bus (" + error.toStdString() +
         ")";
}

DBusDesktopNotifier::DBusDesktopNotifier(std::function<void(std::string_view)> log, QDBusConnection bus,
                                         NotificationIdentity identity)
    : log_(std::move(log)), bus_(std::move(bus)), identity_(std::move(identity)) {
  if (!bus_.isConnected()) {
    availability_ = Availability::missing;
    return;
  }
  const QString name = QString::fromLatin1(service);
  const QString objectPath = QString::fromLatin1(path);
  const QString iface = QString::fromLatin1(interface);
  // Signals are taken from the service's present owner only.
  connected_ = bus_.connect(name, objectPath, iface, QStringLiteral("ActionInvoked"), this,
                            SLOT(onActionInvoked(uint, QString))) &&
               bus_.connect(name, objectPath, iface, QStringLiteral("NotificationClosed"), this,
                            SLOT(onNotificationClosed(uint, uint))) &&
               bus_.connect(name, objectPath, iface, QStringLiteral("ActivationToken"), this,
                            SLOT(onActivationToken(uint, QString)));
  serviceWatcher_ = new QDBusServiceWatcher(
      name, bus_, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
  connect(serviceWatcher_, &QDBusServiceWatcher::serviceRegistered, this,
          [this] { setAvailability(Availability::present); });
  connect(serviceWatcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    // What it showed went with it.
    shown_.clear();
    tokens_.clear();
    setAvailability(Availability::unknown);
  });
}

DBusDesktopNotifier::~DBusDesktopNotifier() {
  if (!connected_) return;
  const QString name = QString::fromLatin1(service);
  const QString objectPath = QString::fromLatin1(path);
  const QString iface = QString::fromLatin1(interface);
  bus_.disconnect(name, objectPath, iface, QStringLiteral("ActionInvoked"), this, SLOT(onActionInvoked(uint, QString)));
  bus_.disconnect(name, objectPath, iface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
  bus_.disconnect(name, objectPath, iface, QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString)));
}

void DBusDesktopNotifier::checkAvailability() {
  if (!bus_.isConnected()) return;
  const QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                     QString::fromLatin1(interface), QStringLiteral("GetServerInformation"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    if (finished->isError()) {
      failed(finished->error().name());
    } else {
      setAvailability(Availability::present);
    }
  });
}

std::shared_ptr<Subscription> DBusDesktopNotifier::observeAvailability(std::function<void()> callback) {
  return observers_.subscribe([callback = std::move(callback)](Availability) { callback(); });
}

void DBusDesktopNotifier::show(const DesktopNotification& notification) {
  if (!bus_.isConnected()) return;
  if (auto it = inFlight_.find(notification.tag); it != inFlight_.end()) {
    // Sent once the one on its way has its id, to replace it.
    it->second.waiting = notification;
    return;
  }
  send(notification);
}

void DBusDesktopNotifier::send(const DesktopNotification& notification) {
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                     QString::fromLatin1(interface), QStringLiteral("Notify"));
  const auto replaces = shownID(notification.tag);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), identity_.desktopEntry);
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyByte(notification.urgency)));
  call << identity_.appName << static_cast<uint>(replaces.value_or(0)) << identity_.appIcon << qs(notification.summary)
       << qs(notification.body) << QStringList{QStringLiteral("default"), identity_.defaultActionLabel} << hints
       << static_cast<int>(-1);
  inFlight_[notification.tag] = InFlight{};
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, tag = notification.tag](QDBusPendingCallWatcher* finished) { sent(tag, finished); });
}

void DBusDesktopNotifier::sent(const std::string& tag, QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  std::optional<DesktopNotification> waiting;
  if (auto it = inFlight_.find(tag); it != inFlight_.end()) {
    waiting = std::move(it->second.waiting);
    inFlight_.erase(it);
  }
  const QDBusPendingReply<uint> reply = *watcher;
  if (reply.isError()) {
    shown_.erase(tag);
    failed(reply.error().name());
  } else {
    shown_[tag] = reply.value();
    setAvailability(Availability::present);
  }
  if (waiting) show(*waiting);
}

void DBusDesktopNotifier::setAvailability(Availability availability) {
  if (availability == availability_) return;
  availability_ = availability;
  observers_.notify(availability);
}

void DBusDesktopNotifier::failed(const QString& error) {
  if (availability_ != Availability::missing && log_) log_(missingLogLine(error));
  setAvailability(Availability::missing);
}

std::optional<uint> DBusDesktopNotifier::shownID(const std::string& tag) const {
  if (auto it = shown_.find(tag); it != shown_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> DBusDesktopNotifier::tagOf(uint id) const {
  for (const auto& [tag, shown] : shown_) {
    if (shown == id) return tag;
  }
  return std::nullopt;
}

void DBusDesktopNotifier::onActionInvoked(uint id, const QString& action) {
  const auto tag = tagOf(id);
  if (!tag) return;  // another program's
  QString token;
  if (auto it = tokens_.find(id); it != tokens_.end()) {
    token = it->second;
    tokens_.erase(it);
  }
  if (action == QLatin1String("default") && activationHandler_) activationHandler_(*tag, token.toStdString());
}

void DBusDesktopNotifier::onNotificationClosed(uint id, uint) {
  tokens_.erase(id);
  if (const auto tag = tagOf(id)) shown_.erase(*tag);
}

void DBusDesktopNotifier::onActivationToken(uint id, const QString& token) {
  if (tagOf(id)) tokens_[id] = token;
}

}  // namespace tokvane
