/*
 * Scripts a limits provider for tests, with all state behind one mutex and one condition variable.
 * fetch records its time and thread and counts itself as waiting. It then blocks while held_ is
 * set, and finally pops the next queued answer. hold and release toggle held_, and waitForWaiting
 * sleeps on the same condition variable until enough fetches are blocked.
 */
#include "tests/support/ScriptedLimitsProvider.hpp"

#include <chrono>
#include <stdexcept>

namespace tokvane::testing {

ProviderLimits ScriptedLimitsProvider::fetch(Date now) {
  std::unique_lock lock(mutex_);
  times_.push_back(now);
  threads_.push_back(std::this_thread::get_id());
  ++waiting_;
  // Wakes waitForWaiting so it can see the new count.
  changed_.notify_all();
  // With no hold this returns at once; release() is what wakes held fetches.
  changed_.wait(lock, [this] { return !held_; });
  --waiting_;

  Answer answer{ProviderLimits{}, false};
  if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  // A queued throw is popped before it throws, so the next fetch takes the answer after it.
  if (!answer.limits) throw std::runtime_error("scripted failure");
  ProviderLimits limits = std::move(*answer.limits);
  if (!answer.keepFetchedAt) limits.fetchedAt = now;
  return limits;
}

void ScriptedLimitsProvider::enqueue(ProviderLimits answer, bool keepFetchedAt) {
  std::lock_guard lock(mutex_);
  answers_.push_back(Answer{std::move(answer), keepFetchedAt});
}

void ScriptedLimitsProvider::enqueue(ProviderStatus status) {
  ProviderLimits limits;
  limits.status = status;
  // Queued with keepFetchedAt false, so the fetch's time is stamped on it.
  enqueue(std::move(limits));
}

void ScriptedLimitsProvider::enqueueThrow() {
  std::lock_guard lock(mutex_);
  answers_.push_back(Answer{std::nullopt, false});
}

int ScriptedLimitsProvider::fetches() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(times_.size());
}

std::vector<Date> ScriptedLimitsProvider::fetchTimes() const {
  std::lock_guard lock(mutex_);
  return times_;
}

std::vector<std::thread::id> ScriptedLimitsProvider::fetchThreads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void ScriptedLimitsProvider::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void ScriptedLimitsProvider::release() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  changed_.notify_all();
}

bool ScriptedLimitsProvider::waitForWaiting(int count, int timeoutMs) {
  std::unique_lock lock(mutex_);
  // Counts fetches blocked right now, not all fetches so far; if enough already wait, the
  // predicate is true before any sleep.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiting_ >= count; });
}

}  // namespace tokvane::testing
