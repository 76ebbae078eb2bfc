#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneEngine/Runtime/DesktopNotifier.hpp"
#include "TokvaneEngine/Runtime/DistributedNotificationCenter.hpp"
#include "TokvaneEngine/Runtime/Env.hpp"
#include "TokvaneEngine/Runtime/WidgetCenter.hpp"

namespace tokvane::testing {

// A notification center within the process: a post reaches the observers of
// its name on the runtime's main thread, as the session bus would deliver it.
class FakeNotificationCenter final : public DistributedNotificationCenter {
 public:
  explicit FakeNotificationCenter(Env& env) : env_(env) {}
  std::shared_ptr<Cancellable> observe(const std::string& name, std::function<void()> handler) override;
  void post(const std::string& name) override;
  // How many observers of `name` are not cancelled.
  int observers(const std::string& name) const;

 private:
  struct Observer;
  Env& env_;
  std::vector<std::shared_ptr<Observer>> observers_;
};

// Counts the widget reloads asked for.
class FakeWidgetCenter final : public WidgetCenter {
 public:
  void reloadAllTimelines() override { ++reloads; }
  int reloads = 0;
};

// The engine's side of a desktop notification service: what it was asked to
// show, how often it was asked whether it is there, an availability the
// test sets (present unless told otherwise) and what comes of each
// notification: `answer` at once (shown unless told otherwise), or, while
// it is none, nothing until the test answers the held ones. The real
// service's behaviour is tested against a real server in the desktop tier.
class FakeDesktopNotifier final : public DesktopNotifier {
 public:
  Availability availability() const override { return availability_; }
  void checkAvailability() override { ++checks; }
  std::shared_ptr<Subscription> observeAvailability(std::function<void()> callback) override {
    return observers_.subscribe([callback = std::move(callback)](Availability) { callback(); });
  }
  void show(const DesktopNotification& notification, DeliveryHandler delivered) override {
    shown.push_back(notification);
    if (!answer) {
      held.push_back(std::move(delivered));
    } else if (delivered) {
      delivered(*answer);
    }
  }
  // Answers the notifications held so far, oldest first.
  void answerHeld(Delivery delivery) {
    std::vector<DeliveryHandler> answering = std::move(held);
    held.clear();
    for (const auto& handler : answering) {
      if (handler) handler(delivery);
    }
  }
  void setActivationHandler(ActivationHandler handler) override { activation = std::move(handler); }

  // Tells the observers when it changes what availability() says.
  void setAvailability(Availability availability) {
    if (availability == availability_) return;
    availability_ = availability;
    observers_.notify(availability);
  }

  int checks = 0;
  std::vector<DesktopNotification> shown;
  std::optional<Delivery> answer = Delivery::shown;
  std::vector<DeliveryHandler> held;
  ActivationHandler activation;

 private:
  Availability availability_ = Availability::present;
  ObserverList<Availability> observers_;
};

}  // namespace tokvane::testing
