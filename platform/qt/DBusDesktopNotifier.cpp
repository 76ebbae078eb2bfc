/*
 * Sends notifications to the freedesktop notification service over D-Bus and tracks what came of
 * them. show sends at once or, while a call for the same tag is on its way, parks the notification
 * in that tag's InFlight entry. sent settles the handlers, records the service's id in shown_ and
 * sends the newest waiting one. The three signal slots map service ids back to tags through
 * shown_. availability_ moves with call results and the service watcher, and each change is told
 * to the observers.
 */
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
  // A value outside the three named ones falls back to normal.
  return 1;
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

// An error that says no service is there to answer: none owns the name, the
// bus could not start one, or the bus itself is gone.
bool meansNoService(const QDBusError& error) {
  // NameHasNoOwner and every Spawn.* error are matched by name, besides the three error types.
  if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected ||
      error.type() == QDBusError::NoServer) {
    return true;
  }
  const QString name = error.name();
  return name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
         name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
}

// An error that says only that no answer came in time.
bool meansNoAnswer(const QDBusError& error) {
  return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
         error.type() == QDBusError::TimedOut;
}

void deliver(const std::vector<DesktopNotifier::DeliveryHandler>& handlers, DesktopNotifier::Delivery delivery) {
  // Empty handlers are skipped, since show may be given an empty DeliveryHandler.
  for (const auto& handler : handlers) {
    if (handler) handler(delivery);
  }
}

}  // namespace

std::string DBusDesktopNotifier::missingLogLine(const QString& error) {
  return "Tokvane: showing notifications failed: no notification service on the session bus (" + error.toStdString() +
         ")";
}

std::string DBusDesktopNotifier::refusedLogLine(const QString& error) {
  return "Tokvane: showing a notification failed: the notification service refused it (" + error.toStdString() + ")";
}

std::string DBusDesktopNotifier::unansweredLogLine(const QString& error) {
  return "Tokvane: showing a notification failed: the notification service did not answer; taken as shown (" +
         error.toStdString() + ")";
}

DBusDesktopNotifier::DBusDesktopNotifier(std::function<void(std::string_view)> log, QDBusConnection bus,
                                         NotificationIdentity identity, int callTimeout)
    : log_(std::move(log)), bus_(std::move(bus)), identity_(std::move(identity)), callTimeout_(callTimeout) {
  // Without a bus nothing can be called: it is missing from the start, connected_ stays false, and
  // the destructor disconnects nothing.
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
  // Watching the name itself lets availability follow a service that starts or quits between
  // calls; as a Qt child, the watcher goes with this object.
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
  // Asks GetServerInformation only to learn whether anyone answers; what the reply holds is never
  // read.
  if (!bus_.isConnected()) return;
  const QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                     QString::fromLatin1(interface), QStringLiteral("GetServerInformation"));
  // Parented to this object, the watcher goes with the notifier if no answer ever comes; on an
  // answer it deletes itself later.
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeout_), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    if (!finished->isError()) {
      setAvailability(Availability::present);
    } else if (meansNoService(finished->error())) {
      failed(finished->error().name());
    }
    // No answer in time, or an error answer: the next notification tells.
  });
}

std::shared_ptr<Subscription> DBusDesktopNotifier::observeAvailability(std::function<void()> callback) {
  // Observers hear only that availability changed; they read the new value through availability().
  return observers_.subscribe([callback = std::move(callback)](Availability) { callback(); });
}

void DBusDesktopNotifier::show(const DesktopNotification& notification, DeliveryHandler delivered) {
  if (!bus_.isConnected()) {
    // With no bus, the handler hears notShown at once, and nothing is parked or sent.
    if (delivered) delivered(Delivery::notShown);
    return;
  }
  if (auto it = inFlight_.find(notification.tag); it != inFlight_.end()) {
    // Sent once the one on its way has its id, to replace it; one that
    // waited before goes in its place.
    it->second.waiting = notification;
    // Handlers add up: if A is on its way and B and then C arrive with its tag, C is the one
    // waiting, and both B's and C's handlers hear what came of C.
    it->second.waitingHandlers.push_back(std::move(delivered));
    return;
  }
  send(notification, {std::move(delivered)});
}

void DBusDesktopNotifier::send(const DesktopNotification& notification, std::vector<DeliveryHandler> handlers) {
  // The Notify arguments follow the specification's order: app name, replaces id (0 for a new
  // one), icon, summary, body, actions as id/label pairs, hints, and -1 to let the service choose
  // how long it stays.
  QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(service), QString::fromLatin1(path),
                                                     QString::fromLatin1(interface), QStringLiteral("Notify"));
  const auto replaces = shownID(notification.tag);
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), identity_.desktopEntry);
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyByte(notification.urgency)));
  call << identity_.appName << static_cast<uint>(replaces.value_or(0)) << identity_.appIcon << qs(notification.summary)
       << qs(notification.body) << QStringList{QStringLiteral("default"), identity_.defaultActionLabel} << hints
       << static_cast<int>(-1);
  // No entry for the tag exists here: show sends only when there is none, and sent erases its own
  // entry before the waiting notification goes out.
  inFlight_[notification.tag] = InFlight{.handlers = std::move(handlers), .waiting = {}, .waitingHandlers = {}};
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, callTimeout_), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, tag = notification.tag](QDBusPendingCallWatcher* finished) { sent(tag, finished); });
}

void DBusDesktopNotifier::sent(const std::string& tag, QDBusPendingCallWatcher* watcher) {
  watcher->deleteLater();
  // If no entry is found, done stays empty: no handler hears anything and nothing waits.
  InFlight done;
  if (auto it = inFlight_.find(tag); it != inFlight_.end()) {
    // The entry is moved out and erased before any handler runs, so a show of this tag from a
    // handler sends at once instead of parking behind a finished call.
    done = std::move(it->second);
    inFlight_.erase(it);
  }
  const QDBusPendingReply<uint> reply = *watcher;
  Delivery delivery = Delivery::shown;
  if (reply.isError()) {
    // Whatever the service shows of the tag now, its id is not known.
    shown_.erase(tag);
    delivery = weigh(reply.error());
  } else {
    // The id lets a later notification of this tag replace this one, and lets the signal slots
    // recognise this id as this program's.
    shown_[tag] = reply.value();
    setAvailability(Availability::present);
  }
  // The first notification's handlers hear the outcome before the waiting one is sent.
  deliver(done.handlers, delivery);
  if (!done.waiting) return;
  // The newest waiting one is sent; those it replaced hear what comes of it.
  std::vector<DeliveryHandler> handlers = std::move(done.waitingHandlers);
  DeliveryHandler all = [handlers = std::move(handlers)](Delivery outcome) { deliver(handlers, outcome); };
  // This goes through show rather than send, so if a handler above already sent one of this tag,
  // the waiting one parks behind it. Once shown_ holds id 7 for the tag, it goes out with
  // replaces_id 7.
  show(*done.waiting, std::move(all));
}

DesktopNotifier::Delivery DBusDesktopNotifier::weigh(const QDBusError& error) {
  // No-service goes through failed, which logs only when availability turns missing; a refusal or
  // a missing answer is logged every time.
  if (meansNoService(error)) {
    failed(error.name());
    return Delivery::notShown;
  }
  if (meansNoAnswer(error)) {
    if (log_) log_(unansweredLogLine(error.name()));
    return Delivery::unanswered;
  }
  if (log_) log_(refusedLogLine(error.name()));
  return Delivery::notShown;
}

void DBusDesktopNotifier::setAvailability(Availability availability) {
  // Observers hear only a real change, so a run of answered calls notifies once.
  if (availability == availability_) return;
  availability_ = availability;
  observers_.notify(availability);
}

void DBusDesktopNotifier::failed(const QString& error) {
  // The line is logged only on the change into missing, so a run of failing calls logs once until
  // availability becomes something else.
  if (availability_ != Availability::missing && log_) log_(missingLogLine(error));
  setAvailability(Availability::missing);
}

std::optional<uint> DBusDesktopNotifier::shownID(const std::string& tag) const {
  if (auto it = shown_.find(tag); it != shown_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::string> DBusDesktopNotifier::tagOf(uint id) const {
  // A linear search over shown_, which is keyed by tag; an id shown for no tag of this program
  // yields none.
  for (const auto& [tag, shown] : shown_) {
    if (shown == id) return tag;
  }
  return std::nullopt;
}

void DBusDesktopNotifier::onActionInvoked(uint id, const QString& action) {
  const auto tag = tagOf(id);
  if (!tag) return;  // another program's
  QString token;
  // The token is taken with the action, so it is handed on once.
  if (auto it = tokens_.find(id); it != tokens_.end()) {
    token = it->second;
    tokens_.erase(it);
  }
  // Only the default action activates; any other action name still uses up the token.
  if (action == QLatin1String("default") && activationHandler_) activationHandler_(*tag, token.toStdString());
}

void DBusDesktopNotifier::onNotificationClosed(uint id, uint) {
  // Once a notification is closed, for any reason, its id and token are forgotten, so the next one
  // of that tag is sent as new, not as a replacement.
  tokens_.erase(id);
  if (const auto tag = tagOf(id)) shown_.erase(*tag);
}

void DBusDesktopNotifier::onActivationToken(uint id, const QString& token) {
  // onActionInvoked reads the token stored here, so it gets one only when this signal came first;
  // otherwise it passes an empty token.
  if (tagOf(id)) tokens_[id] = token;
}

}  // namespace tokvane
