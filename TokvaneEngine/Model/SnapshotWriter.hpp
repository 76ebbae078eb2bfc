#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "TokvaneCore/Snapshot/Snapshot.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneEngine/Runtime/Env.hpp"

namespace tokvane {

// Writes the widget snapshot for the publishing step, and does not give up
// when the file system refuses it: after a failed write (a full disk, a
// folder made read-only for a while) the snapshot is kept and written again
// after 5 s, then after twice as long each time up to 5 minutes, until one
// write lands. A newer snapshot replaces the one waiting; a write that
// lands, a retry's or a publish's, ends the retries and the back-off starts
// over. One log line tells of a failure streak and one of its end, whatever
// the number of tries.
//
// Without a container there is no widget to write for: nothing is logged
// or retried. A snapshot that cannot be encoded is logged each time and
// not retried, as a retry would fail the same way.
//
// write() runs on the caller's thread (the publish task's); retries run on
// the timers of `env` and write off the main thread. Writes never overlap.
// `env` must outlive the writer.
class SnapshotWriter : public std::enable_shared_from_this<SnapshotWriter> {
 public:
  static constexpr double firstRetryDelay = 5;
  static constexpr double longestRetryDelay = 300;

  // `written` runs on the main thread after a retry has landed a snapshot
  // (not after a publish's own write, which its publish follows up).
  static std::shared_ptr<SnapshotWriter> create(Env& env, SnapshotStore store, std::function<void()> written = {});
  ~SnapshotWriter();
  SnapshotWriter(const SnapshotWriter&) = delete;
  SnapshotWriter& operator=(const SnapshotWriter&) = delete;

  // Writes `snapshot` now, in place of any snapshot waiting for a retry.
  void write(const Snapshot& snapshot);

  // A snapshot waits for a retry.
  bool isRetrying() const;

 private:
  SnapshotWriter(Env& env, SnapshotStore store, std::function<void()> written);

  // Writes the waiting snapshot, if any; true when one landed.
  bool writePending();
  void scheduleRetry();
  void retry();

  Env& env_;
  const SnapshotStore store_;
  const std::function<void()> written_;
  std::mutex writing_;  // held through each write, so writes never overlap

  mutable std::mutex mutex_;  // guards what follows
  std::optional<Snapshot> pending_;
  uint64_t generation_ = 0;  // of pending_: a newer snapshot has a larger one
  bool failing_ = false;     // a failure streak is running
  double nextDelay_ = firstRetryDelay;
  std::shared_ptr<Cancellable> retryTimer_;
};

}  // namespace tokvane
