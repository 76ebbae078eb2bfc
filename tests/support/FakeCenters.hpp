#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace tokvane::testing
