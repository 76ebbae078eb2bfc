/*
 * Keeps observers in the order they were added and turns each post into one queued call per live
 * observer of that name on the env's main queue. Cancelling only sets a flag, so a cancelled
 * observer stays in the list and is skipped by later posts and by observers().
 */
#include "tests/support/FakeCenters.hpp"

#include <algorithm>
#include <atomic>

namespace tokvane::testing {

struct FakeNotificationCenter::Observer : Cancellable {
  std::string name;
  std::function<void()> handler;
  std::atomic<bool> cancelled{false};
  void cancel() override { cancelled = true; }
  bool isCancelled() const override { return cancelled; }
};

std::shared_ptr<Cancellable> FakeNotificationCenter::observe(const std::string& name, std::function<void()> handler) {
  auto observer = std::make_shared<Observer>();
  observer->name = name;
  observer->handler = std::move(handler);
  observers_.push_back(observer);
  return observer;
}

void FakeNotificationCenter::post(const std::string& name) {
  for (const auto& observer : observers_) {
    if (observer->name == name && !observer->cancelled) {
      // The queued call holds only a weak reference and checks the flag again when it runs, so an
      // observer cancelled after the post, or dropped with the center, is not called.
      std::weak_ptr<Observer> weak = observer;
      env_.postToMain([weak] {
        if (auto strong = weak.lock(); strong && !strong->cancelled) strong->handler();
      });
    }
  }
}

int FakeNotificationCenter::observers(const std::string& name) const {
  return static_cast<int>(std::count_if(observers_.begin(), observers_.end(),
                                        [&](const auto& o) { return o->name == name && !o->cancelled; }));
}

}  // namespace tokvane::testing
