#include "TokvaneEngine/Model/SnapshotWriter.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "TokvaneEngine/Runtime/ErrorText.hpp"

namespace tokvane {

std::shared_ptr<SnapshotWriter> SnapshotWriter::create(Env& env, SnapshotStore store, std::function<void()> written) {
  return std::shared_ptr<SnapshotWriter>(new SnapshotWriter(env, std::move(store), std::move(written)));
}

SnapshotWriter::SnapshotWriter(Env& env, SnapshotStore store, std::function<void()> written)
    : env_(env), store_(std::move(store)), written_(std::move(written)) {}

SnapshotWriter::~SnapshotWriter() {
  if (retryTimer_) retryTimer_->cancel();
}

void SnapshotWriter::write(const Snapshot& snapshot) {
  {
    std::lock_guard lock(mutex_);
    pending_ = snapshot;
    ++generation_;
  }
  writePending();
}

bool SnapshotWriter::isRetrying() const {
  std::lock_guard lock(mutex_);
  return pending_.has_value();
}

bool SnapshotWriter::writePending() {
  std::lock_guard writing(writing_);
  std::optional<Snapshot> snapshot;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (!pending_) return false;
    snapshot = pending_;
    generation = generation_;
  }
  // Whatever happens to this snapshot, a newer one that arrived meanwhile
  // stays waiting: its own write follows this one.
  auto settle = [&] {
    if (generation == generation_) pending_.reset();
  };
  try {
    store_.write(*snapshot);
  } catch (const SnapshotStore::StoreError&) {
    // No app-group container: there is no widget to hand anything to.
    std::lock_guard lock(mutex_);
    settle();
    return false;
  } catch (const std::system_error&) {
    // The file system's refusal, which may pass: kept for a retry.
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = !failing_;
      failing_ = true;
    }
    if (first) env_.log("Tokvane: writing the widget snapshot failed: " + errorText(std::current_exception()));
    scheduleRetry();
    return false;
  } catch (...) {
    // Not a snapshot that can be written (a number that is not finite).
    {
      std::lock_guard lock(mutex_);
      settle();
    }
    env_.log("Tokvane: writing the widget snapshot failed: " + errorText(std::current_exception()));
    return false;
  }
  bool recovered = false;
  {
    std::lock_guard lock(mutex_);
    settle();
    recovered = failing_;
    failing_ = false;
    nextDelay_ = firstRetryDelay;
    if (retryTimer_) {
      retryTimer_->cancel();
      retryTimer_.reset();
    }
  }
  if (recovered) env_.log("Tokvane: the widget snapshot is written again");
  return true;
}

void SnapshotWriter::scheduleRetry() {
  std::lock_guard lock(mutex_);
  // A retry already waiting will write the newest snapshot.
  if (retryTimer_ || !pending_) return;
  const double delay = nextDelay_;
  nextDelay_ = std::min(nextDelay_ * 2, longestRetryDelay);
  std::weak_ptr<SnapshotWriter> weak = weak_from_this();
  retryTimer_ = env_.scheduleOnMain(delay, [weak] {
    if (auto self = weak.lock()) self->retry();
  });
}

void SnapshotWriter::retry() {
  {
    std::lock_guard lock(mutex_);
    retryTimer_.reset();
  }
  std::weak_ptr<SnapshotWriter> weak = weak_from_this();
  env_.runInBackground([weak] {
    auto self = weak.lock();
    if (!self || !self->writePending() || !self->written_) return;
    self->env_.postToMain([weak] {
      if (auto writer = weak.lock()) writer->written_();
    });
  });
}

}  // namespace tokvane
