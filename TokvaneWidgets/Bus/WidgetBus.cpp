/*
 * Ties the widgets process to the session bus. Bursts of the reload signal become one
 * reloadRequested after reloadCoalesceMs. claimInstance takes the single-instance name and exports
 * an object whose ShowGallery emits galleryRequested, and showGalleryOfRunningInstance calls that
 * method in the process holding the name. postRefresh broadcasts a refresh notification, and
 * openApplication asks the running application to open the URL or hands it to the desktop. Without
 * a session bus the calls return false, and openApplication falls back to the desktop.
 */
#include "TokvaneWidgets/Bus/WidgetBus.hpp"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QUrl>
#include <QVariantMap>

#include "TokvaneCore/Bus/BusNames.hpp"

namespace tokvane::widgets {

namespace {

// The instance object: ShowGallery() shows the running program's gallery.
class InstanceAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  // BusNames::widgetsInstanceInterface (moc reads the literal).
  Q_CLASSINFO("D-Bus Interface", "app.tokvane.TokvaneWidgets")

 public:
  explicit InstanceAdaptor(WidgetBus* bus) : QDBusAbstractAdaptor(bus), bus_(bus) {}

 public slots:
  // The slot's name is the D-Bus method's name, so a remote ShowGallery call reaches
  // galleryRequested.
  void ShowGallery() { emit bus_->galleryRequested(); }

 private:
  WidgetBus* bus_;
};

}  // namespace

WidgetBus::WidgetBus(QObject* parent) : QObject(parent) {
  coalesce_.setSingleShot(true);
  coalesce_.setInterval(reloadCoalesceMs);
  connect(&coalesce_, &QTimer::timeout, this, &WidgetBus::reloadRequested);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    // An empty service name accepts the reload signal from any sender on that path and interface.
    bus.connect(QString(), QLatin1String(BusNames::widgetsPath), QLatin1String(BusNames::widgetsInterface),
                QLatin1String(BusNames::widgetsReloadSignal), this, SLOT(onReloadAllTimelines()));
  }
}

void WidgetBus::onReloadAllTimelines() {
  // Later signals do not restart a running timer, so a steady stream still gives one reload per
  // interval rather than putting it off forever. For example, signals at 0, 50 and 100 ms give one
  // reloadRequested at reloadCoalesceMs.
  if (!coalesce_.isActive()) coalesce_.start();
}

bool WidgetBus::claimInstance() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || bus.interface() == nullptr) return false;
  auto reply =
      bus.interface()->registerService(QLatin1String(BusNames::widgetsID), QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  // With DontQueueService and DontAllowReplacement, a name already owned makes the request fail at
  // once instead of waiting. The result is false, which tells the caller that another instance
  // holds the name.
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) return false;
  // The adaptor is a child of this object and is freed with it. It must exist before
  // registerObject, because ExportAdaptors exports only the adaptors attached at that point.
  new InstanceAdaptor(this);
  bus.registerObject(QLatin1String(BusNames::widgetsInstancePath), this, QDBusConnection::ExportAdaptors);
  return true;
}

bool WidgetBus::showGalleryOfRunningInstance() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(BusNames::widgetsID), QLatin1String(BusNames::widgetsInstancePath),
      QLatin1String(BusNames::widgetsInstanceInterface), QLatin1String(BusNames::showGalleryMethod));
  // Waits up to 5 s; an error reply or a timeout gives false.
  QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool WidgetBus::postRefresh() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(BusNames::notificationsPath),
                                                   QLatin1String(BusNames::notificationsInterface),
                                                   QLatin1String(BusNames::notificationsSignal));
  signal << QString::fromLatin1(BusNames::refreshNotification);
  // True means the signal was queued for sending, not that anyone received it.
  return bus.send(signal);
}

void WidgetBus::openApplication() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected() && bus.interface() != nullptr &&
      bus.interface()->isServiceRegistered(QLatin1String(BusNames::applicationID)).value()) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(BusNames::applicationID), QLatin1String(BusNames::applicationPath),
                                       QLatin1String(BusNames::freedesktopApplication), QStringLiteral("Open"));
    call << QStringList{QString::fromLatin1(BusNames::openURL)} << QVariantMap{};
    bus.asyncCall(call);
    return;
  }
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(BusNames::openURL)));
}

}  // namespace tokvane::widgets

#include "WidgetBus.moc"
