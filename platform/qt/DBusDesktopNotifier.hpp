#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneEngine/Runtime/DesktopNotifier.hpp"
#include "TokvaneEngine/Runtime/ObserverList.hpp"

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace tokvane {

// Who the notifications come from.
struct NotificationIdentity {
  QString appName = QStringLiteral("Tokvane");
  // An icon name of the desktop's icon theme (installed with the program).
  QString appIcon = QStringLiteral("app.tokvane.Tokvane");
  // The .desktop file's name without ".desktop".
  QString desktopEntry = QStringLiteral("app.tokvane.Tokvane");
  // What a service that lists actions shows for the default one.
  QString defaultActionLabel = QStringLiteral("Open Tokvane");
};

// The desktop's notification service (org.freedesktop.Notifications on the
// session bus: GNOME Shell, KDE Plasma, xfce4-notifyd, dunst, mako ...).
// Every call is asynchronous, so a service that answers slowly, or not at
// all, never holds up the main thread. A notification is sent with the
// program's name, icon and desktop entry (so the desktop groups it under the
// program), its urgency and a default action; one with the tag of a shown
// one replaces it (replaces_id). While a notification of a tag is on its way,
// a newer one of that tag waits for its id and then replaces it.
//
// What came of a notification is known once the service answers: shown with
// the id it answers; not shown when no service is there or it refuses the
// call with an error (one log line each); unanswered when the call gets no
// answer in time (NoReply, a timeout: a busy service that shows it all the
// same), which says nothing of the service and is logged.
//
// Availability: unknown until the service is asked (GetServerInformation) or
// used; missing when a call finds no service (no owner of the name, or one
// the bus could not start; one log line each time it goes missing), never
// for a call that was unanswered or refused; present when a call is answered
// or the service's name appears on the bus; unknown again when that name
// goes (the next call may start a service the bus can activate). Main
// thread only.
class DBusDesktopNotifier final : public QObject, public DesktopNotifier {
  Q_OBJECT
 public:
  static constexpr const char* service = "org.freedesktop.Notifications";
  static constexpr const char* path = "/org/freedesktop/Notifications";
  static constexpr const char* interface = "org.freedesktop.Notifications";

  // The lines the log gets when the service goes missing, when it refuses
  // a notification and when a call gets no answer.
  static std::string missingLogLine(const QString& error);
  static std::string refusedLogLine(const QString& error);
  static std::string unansweredLogLine(const QString& error);

  // `callTimeout`: how long, in milliseconds, a call waits for the
  // service's answer (-1: QtDBus's 25 s).
  explicit DBusDesktopNotifier(std::function<void(std::string_view)> log,
                               QDBusConnection bus = QDBusConnection::sessionBus(),
                               NotificationIdentity identity = NotificationIdentity(), int callTimeout = -1);
  ~DBusDesktopNotifier() override;

  Availability availability() const override { return availability_; }
  void checkAvailability() override;
  std::shared_ptr<Subscription> observeAvailability(std::function<void()> callback) override;
  void show(const DesktopNotification& notification, DeliveryHandler delivered) override;
  void setActivationHandler(ActivationHandler handler) override { activationHandler_ = std::move(handler); }

  // The service's id of the notification shown last with this tag, while
  // it is shown; none otherwise.
  std::optional<uint> shownID(const std::string& tag) const;

 private Q_SLOTS:
  void onActionInvoked(uint id, const QString& action);
  void onNotificationClosed(uint id, uint reason);
  void onActivationToken(uint id, const QString& token);

 private:
  // A tag's notification on its way, and the newer one waiting for it, each
  // with whoever hears what came of it.
  struct InFlight {
    std::vector<DeliveryHandler> handlers;
    std::optional<DesktopNotification> waiting;
    std::vector<DeliveryHandler> waitingHandlers;
  };

  void send(const DesktopNotification& notification, std::vector<DeliveryHandler> handlers);
  void sent(const std::string& tag, QDBusPendingCallWatcher* watcher);
  void setAvailability(Availability availability);
  void failed(const QString& error);
  // What an error answer says: no service, no answer in time, or a refusal.
  Delivery weigh(const QDBusError& error);
  std::optional<std::string> tagOf(uint id) const;

  std::function<void(std::string_view)> log_;
  QDBusConnection bus_;
  NotificationIdentity identity_;
  int callTimeout_ = -1;
  QDBusServiceWatcher* serviceWatcher_ = nullptr;
  bool connected_ = false;
  Availability availability_ = Availability::unknown;
  ObserverList<Availability> observers_;
  ActivationHandler activationHandler_;
  std::map<std::string, uint> shown_;
  std::map<std::string, InFlight> inFlight_;
  // Tokens the service handed over for a notification, until its action.
  std::map<uint, QString> tokens_;
};

}  // namespace tokvane
