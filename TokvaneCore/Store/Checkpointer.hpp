#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "TokvaneCore/Foundation/Mutex.hpp"
#include "TokvaneCore/Foundation/ThreadAnnotations.hpp"
#include "TokvaneCore/Store/SQLiteConnection.hpp"

namespace tokvane {

// Write-ahead log checkpoints of a ledger file, through a connection of
// their own and outside the store's lock, so that no caller waits while
// pages are copied and synced; the ledger's own connection never
// checkpoints before it closes. Once the indexer's writes have grown the log
// past the mark, a thread of its own copies it back while the writes go on;
// a log that grows to twice the mark all the same is checkpointed by the
// writer itself before it writes again. The same thread gives back the
// pages a prune frees, and cuts the log file once the ledger has gone
// unwritten for a while. Every call is safe from any thread.
class Checkpointer {
 public:
  // What the thread asks of the store after a prune; each runs under the
  // store's lock and throws on failure.
  struct Compaction {
    // Gives back up to vacuumStepPages free pages; the free pages left.
    std::function<int64_t()> freePagesStep;
    // Whether the ledger file holds no more than its pages.
    std::function<bool()> fileHoldsOnlyItsPages;
  };
  // Pages given back per hold of the store's lock: a step of a few
  // milliseconds, so that a caller waiting meanwhile is not held up long.
  static constexpr int vacuumStepPages = 64;
  // The size of log that makes a checkpoint due, in ledger pages (a frame
  // of the log holds one page): a few of a first index's commits.
  static constexpr int64_t checkpointMarkBytes = int64_t{8} << 20;
  // How long the ledger goes unwritten, unless told otherwise, before its
  // write-ahead log file is cut to nothing.
  static constexpr std::chrono::milliseconds defaultIdleBeforeLogTruncation{60000};

  Checkpointer(std::string path, Compaction compaction);
  // Stops the thread (see stop()).
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // The mark in pages follows the ledger's page size.
  void setPageSize(int64_t pageSize);
  // Every commit of the ledger's connection, leaving `pages` frames in the
  // log: sets off a checkpoint past the mark, and starts the wait for an
  // idle log again.
  void noteCommit(int pages) EXCLUDES(wakeMutex_);
  // After a write, outside the store's lock: a checkpoint past the mark, on
  // the thread or, past twice the mark, right here.
  void checkpointIfDue() EXCLUDES(wakeMutex_, connectionMutex_);
  // After a prune: the thread gives back the freed pages and applies the log.
  void compactSoon() EXCLUDES(wakeMutex_);
  // Once no write has come for `idle`, the thread applies the log and cuts
  // its file to nothing. Any write starts the wait again.
  void truncateLogAfterIdle(std::chrono::milliseconds idle) EXCLUDES(wakeMutex_);
  // Ends the thread, waiting for the step it is in, and closes the
  // checkpoints' connection; nothing starts it again.
  void stop() EXCLUDES(wakeMutex_, connectionMutex_);

  // The log's frames after the last commit, as last noted.
  int loggedPages() const { return walPages_.load(std::memory_order_relaxed); }
  // The mark in pages (tests set less).
  void setMarkPages(int pages) { markPages_.store(pages, std::memory_order_relaxed); }

 private:
  // One passive checkpoint; whether it applied the whole log (which then
  // starts over at the next write).
  bool checkpoint() EXCLUDES(connectionMutex_);
  // When the ledger has been idle: applies the log and cuts its file to
  // nothing; whether it did.
  bool truncateLog() EXCLUDES(connectionMutex_);
  // The checkpoints' connection, opened at the first use. Throws when it
  // cannot be opened.
  SQLiteConnection& connectionLocked() REQUIRES(connectionMutex_);
  void run() EXCLUDES(wakeMutex_);
  // Starts the thread unless it runs or is stopping; whether it runs.
  bool startLocked() REQUIRES(wakeMutex_);
  // Waits `pause` or until the store is going; whether it is going.
  bool pauseUnlessStopping(std::chrono::milliseconds pause) EXCLUDES(wakeMutex_);
  // On the thread after a prune: frees pages in steps of vacuumStepPages
  // under the store's lock, then applies the log to the file.
  void compactAfterPrune() EXCLUDES(wakeMutex_);

  const std::string path_;
  const Compaction compaction_;
  std::atomic<int> walPages_{0};
  // The mark in pages, worked out once the page size is read.
  std::atomic<int> markPages_{static_cast<int>(checkpointMarkBytes / 4096)};

  Mutex connectionMutex_;
  std::unique_ptr<SQLiteConnection> connection_ GUARDED_BY(connectionMutex_);

  // The thread, started at the first commit of a ledger file (or the first
  // prune), and what it is woken for.
  Mutex wakeMutex_;
  std::condition_variable_any wake_;
  bool checkpointDue_ GUARDED_BY(wakeMutex_) = false;
  bool compactionDue_ GUARDED_BY(wakeMutex_) = false;
  // Whether a commit came since the log was last cut, and when the last did.
  bool logDirty_ GUARDED_BY(wakeMutex_) = false;
  std::chrono::steady_clock::time_point lastCommit_ GUARDED_BY(wakeMutex_);
  std::chrono::milliseconds idleBeforeLogTruncation_ GUARDED_BY(wakeMutex_) = defaultIdleBeforeLogTruncation;
  bool stopping_ GUARDED_BY(wakeMutex_) = false;
  std::thread thread_ GUARDED_BY(wakeMutex_);
};

}  // namespace tokvane
