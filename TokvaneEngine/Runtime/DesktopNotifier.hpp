#pragma once

#include <functional>
#include <memory>
#include <string>

#include "TokvaneEngine/Runtime/ObserverList.hpp"

namespace tokvane {

// A notification for the user, as the desktop shows it.
struct DesktopNotification {
  enum class Urgency { low, normal, critical };

  // Notifications with the same tag replace one another: a newer one takes
  // the place of the older while that is still shown.
  std::string tag;
  std::string summary;
  std::string body;
  Urgency urgency = Urgency::normal;

  friend bool operator==(const DesktopNotification&, const DesktopNotification&) = default;
};

// The desktop's notification service, as the engine sees it. Main thread
// only; nothing here waits for the service: a notification is handed over
// and the call returns, and what the service answers arrives later.
class DesktopNotifier {
 public:
  // Whether a service is there to show notifications: not known until it
  // was asked (or first used), then present or missing.
  enum class Availability { unknown, present, missing };

  // The user chose a notification's default action (clicked it): its tag,
  // and the activation token the service handed over for the window that
  // opens (empty when it gave none).
  using ActivationHandler = std::function<void(const std::string& tag, const std::string& activationToken)>;

  // What came of a notification handed over: the service answered with its
  // id (shown); it did not answer in time, which a busy service that shows
  // it all the same does (unanswered); or no service took it (notShown: none
  // on the bus, or it refused the call).
  enum class Delivery { shown, unanswered, notShown };
  using DeliveryHandler = std::function<void(Delivery)>;

  virtual ~DesktopNotifier() = default;

  virtual Availability availability() const = 0;
  // Asks the service again whether it is there; observers hear the answer
  // when it changes what availability() says.
  virtual void checkAvailability() = 0;
  // Calls `callback` after each change of availability(), until the returned
  // subscription is dropped or cancelled.
  [[nodiscard]] virtual std::shared_ptr<Subscription> observeAvailability(std::function<void()> callback) = 0;

  // Shows the notification, in place of the one shown with the same tag;
  // `delivered` (when set) hears once what came of it, on the main thread,
  // at the earliest during this call. A notification that a newer one of
  // its tag replaces before it was sent shares the newer one's fate.
  virtual void show(const DesktopNotification& notification, DeliveryHandler delivered) = 0;

  // Who hears of the default action; one handler, replaced by each call.
  virtual void setActivationHandler(ActivationHandler handler) = 0;
};

}  // namespace tokvane
