/*
 * Stands in for a desktop's status-notifier watcher on a session-bus connection of its own, driven
 * from a separate thread. WatcherObject does the bus work: it owns the watcher's name and object,
 * optionally the label host's name, listens for item and menu signals, and records registrations,
 * signal counts and optional property reads behind a mutex, because the test thread reads them.
 * WatcherAdaptor takes RegisterStatusNotifierItem calls and hands them to WatcherObject.
 * TestStatusWatcher moves the object onto its thread, runs start and stop there with blocking
 * calls, and makes calls that keep the caller's own events flowing.
 */
#include "tests/desktop/support/TestStatusWatcher.hpp"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <atomic>
#include <chrono>

#include "tests/desktop/support/TestStatusWatcherObject.hpp"

namespace tokvane::testing {

namespace {
// Each watcher gets a fresh connection name; connectToBus hands back an existing connection when
// the name is already in use, so reusing a name would share one bus connection.
std::atomic<int> connectionCount{0};
}

WatcherObject::WatcherObject(const QString& connectionName)
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {
  new WatcherAdaptor(this);
}

void WatcherObject::start(bool labelHost) {
  // The object is exported before the name is claimed, so a caller that sees the name can already
  // reach the object.
  bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this, QDBusConnection::ExportAdaptors);
  // With DontQueueService, registration fails outright while another process owns the watcher
  // name, instead of waiting in line for it.
  bus_.interface()->registerService(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                    QDBusConnectionInterface::DontQueueService);
  if (labelHost) bus_.interface()->registerService(QStringLiteral("org.ayatana.indicator.application"));
  // An empty service matches these signals from any sender on the bus.
  for (const char* member : {"NewIcon", "NewToolTip", "NewTitle"}) {
    bus_.connect(QString(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                 QString::fromLatin1(member), this, SLOT(onItemSignal()));
  }
  bus_.connect(QString(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
               QStringLiteral("XAyatanaNewLabel"), this, SLOT(onLabel(QString, QString)));
  bus_.connect(QString(), QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
               QStringLiteral("LayoutUpdated"), this, SLOT(onLayout(uint, int)));
}

void WatcherObject::stop() {
  bus_.interface()->unregisterService(QStringLiteral("org.ayatana.indicator.application"));
  bus_.interface()->unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
  bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
  // Only items_ is emptied; registrations_ and arguments_ keep what arrived before stop.
  std::lock_guard lock(mutex_);
  items_.clear();
}

void WatcherObject::registerItem(const QString& service, const QString& argument) {
  std::lock_guard lock(mutex_);
  items_.append(service);
  registrations_.append(service);
  arguments_.append(argument);
}

// readsBeforeReplying_ is true only after setReadsItemBeforeReplying(true), which only the
// ReadsItemBeforeReplying constructor calls.
void WatcherObject::readItemBeforeReplying(const QString& service) {
  if (!readsBeforeReplying_) return;
  // Blocking, on the watcher's only thread: nothing else of the watcher
  // (not even IsStatusNotifierHostRegistered) is answered meanwhile.
  for (const char* name : {"Id", "Title", "Status", "IconName", "ToolTip"}) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(service, QStringLiteral("/StatusNotifierItem"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
    const QDBusMessage reply = bus_.call(get, QDBus::Block, 3000);
    // Each read is recorded as "Name: value" or "Name: error: <error name>", in the order of the
    // list above.
    QString read = QString::fromLatin1(name) + QStringLiteral(": ");
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      read += qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toString();
    } else {
      read += QStringLiteral("error: ") + reply.errorName();
    }
    std::lock_guard lock(mutex_);
    readsInRegistration_.append(read);
  }
}

QStringList WatcherObject::readsInRegistration() const {
  std::lock_guard lock(mutex_);
  return readsInRegistration_;
}

void WatcherObject::count(const QString& member) {
  std::lock_guard lock(mutex_);
  ++signals_[member];
}

// QDBusContext's message() gives the arriving signal's member, so this one slot counts NewIcon,
// NewToolTip and NewTitle under separate keys.
void WatcherObject::onItemSignal() { count(message().member()); }
void WatcherObject::onLabel(const QString&, const QString&) { count(QStringLiteral("XAyatanaNewLabel")); }
void WatcherObject::onLayout(uint, int) { count(QStringLiteral("LayoutUpdated")); }

QStringList WatcherObject::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

QStringList WatcherObject::registrationArguments() const {
  std::lock_guard lock(mutex_);
  return arguments_;
}

QStringList WatcherObject::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

int WatcherObject::signalCount(const QString& member) const {
  std::lock_guard lock(mutex_);
  const auto found = signals_.find(member);
  return found == signals_.end() ? 0 : found->second;
}

WatcherAdaptor::WatcherAdaptor(WatcherObject* watcher) : QDBusAbstractAdaptor(watcher), watcher_(watcher) {}

// Example: the path "/StatusNotifierItem" sent from ":1.42" yields ":1.42", while a bus name
// passed in is used as it stands.
void WatcherAdaptor::RegisterStatusNotifierItem(const QString& serviceOrPath) {
  // As the hosts take it: an object path is an item of the calling
  // connection, a bus name one at the usual path.
  const QString service = serviceOrPath.startsWith(QLatin1Char('/')) ? watcher_->message().service() : serviceOrPath;
  // The reads run before the item is recorded and before the signal, so the caller's reply waits
  // for them.
  watcher_->readItemBeforeReplying(service);
  watcher_->registerItem(service, serviceOrPath);
  Q_EMIT StatusNotifierItemRegistered(service);
}

// Hosts registering are accepted and otherwise ignored.
void WatcherAdaptor::RegisterStatusNotifierHost(const QString&) {}

TestStatusWatcher::TestStatusWatcher(bool labelHost)
    : object_(new WatcherObject(QStringLiteral("test-watcher-%1").arg(++connectionCount))), labelHost_(labelHost) {
  // The object moves before the thread starts and before start() runs, so its bus work happens on
  // thread_.
  object_->moveToThread(&thread_);
  thread_.start();
  start();
}

TestStatusWatcher::TestStatusWatcher(bool labelHost, ReadsItemBeforeReplying)
    : object_(new WatcherObject(QStringLiteral("test-watcher-%1").arg(++connectionCount))), labelHost_(labelHost) {
  object_->setReadsItemBeforeReplying(true);
  object_->moveToThread(&thread_);
  thread_.start();
  start();
}

TestStatusWatcher::~TestStatusWatcher() {
  // Stop runs first, then the object is deleted on its own thread; the thread quits only after
  // that blocking call returns.
  stop();
  QMetaObject::invokeMethod(
      object_, [object = object_] { delete object; }, Qt::BlockingQueuedConnection);
  thread_.quit();
  thread_.wait();
}

void TestStatusWatcher::start() {
  QMetaObject::invokeMethod(
      object_, [object = object_, label = labelHost_] { object->start(label); }, Qt::BlockingQueuedConnection);
}

void TestStatusWatcher::stop() {
  QMetaObject::invokeMethod(
      object_, [object = object_] { object->stop(); }, Qt::BlockingQueuedConnection);
}

// These forward straight from the caller's thread; the getters are guarded by the object's mutex.
void TestStatusWatcher::setHostRegistered(bool registered) { object_->setHostRegistered(registered); }
QStringList TestStatusWatcher::registrations() const { return object_->registrations(); }
QStringList TestStatusWatcher::registrationArguments() const { return object_->registrationArguments(); }
QStringList TestStatusWatcher::readsInRegistration() const { return object_->readsInRegistration(); }
int TestStatusWatcher::signalCount(const QString& member) const { return object_->signalCount(member); }
QDBusConnection TestStatusWatcher::connection() const { return object_->bus(); }

QDBusMessage TestStatusWatcher::call(const QString& service, const QString& path, const QString& interface,
                                     const QString& method, const QVariantList& arguments, int timeoutMs) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(arguments);
  // The loop keeps processing the caller's events, so an item living in this same thread can
  // answer the call; it gives up timeoutMs plus 1000 ms later.
  QDBusPendingCall pending = object_->bus().asyncCall(message, timeoutMs);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs + 1000);
  while (!pending.isFinished() && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  pending.waitForFinished();
  return pending.reply();
}

QVariant TestStatusWatcher::property(const QString& service, const QString& path, const QString& interface,
                                     const QString& name) {
  const QDBusMessage reply =
      call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
  // A failed or empty reply gives an invalid QVariant rather than an error.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant();
}

QVariant TestStatusWatcher::itemProperty(const QString& service, const QString& name) {
  return property(service, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"), name);
}

}  // namespace tokvane::testing
