#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "TokvaneEngine/Runtime/Env.hpp"

namespace tokvane {

// An Env that hands every call to another one, its target. A runtime that
// differs from an existing one in a call or two derives from this and
// overrides only those; the target must outlive the wrapper.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}

  Env& target() const { return target_; }

  void postToMain(std::function<void()> work) override { target_.postToMain(std::move(work)); }
  bool isMainThread() const override { return target_.isMainThread(); }
  Date now() override { return target_.now(); }
  std::shared_ptr<Cancellable> scheduleOnMain(double delaySeconds, std::function<void()> work) override {
    return target_.scheduleOnMain(delaySeconds, std::move(work));
  }
  void runInBackground(std::function<void()> work) override { target_.runInBackground(std::move(work)); }
  void log(std::string_view line) override { target_.log(line); }
  std::unique_ptr<FileEventStream> watchFiles(const std::vector<std::string>& roots, double latencySeconds,
                                              FileEventCallback onBatch, WatchDepth depth) override {
    return target_.watchFiles(roots, latencySeconds, std::move(onBatch), depth);
  }
  std::unique_ptr<ClockWatch> watchClock(const ClockChangeCallback& onChange) override {
    return target_.watchClock(onChange);
  }

 private:
  Env& target_;
};

}  // namespace tokvane
