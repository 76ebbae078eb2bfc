#include "TokvaneCore/Store/Checkpointer.hpp"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>

#include <sqlite3.h>

namespace tokvane {

Checkpointer::Checkpointer(std::string path, Compaction compaction)
    : path_(std::move(path)), compaction_(std::move(compaction)) {}

Checkpointer::~Checkpointer() { stop(); }

void Checkpointer::stop() {
  std::thread thread;
  {
    MutexLock wakeLock(wakeMutex_);
    stopping_ = true;
    thread = std::move(thread_);
  }
  wake_.notify_one();
  if (thread.joinable()) thread.join();
  // Closed before the ledger's own connection, so that the ledger's,
  // closing last, applies the write-ahead log and removes it.
  MutexLock checkpointLock(connectionMutex_);
  connection_.reset();
}

void Checkpointer::setPageSize(int64_t pageSize) {
  if (pageSize > 0) markPages_ = static_cast<int>(checkpointMarkBytes / pageSize);
}

void Checkpointer::compactSoon() {
  {
    MutexLock wakeLock(wakeMutex_);
    if (!startLocked()) return;
    compactionDue_ = true;
  }
  wake_.notify_one();
}

void Checkpointer::noteCommit(int pages) {
  walPages_.store(pages, std::memory_order_relaxed);
  MutexLock wakeLock(wakeMutex_);
  lastCommit_ = std::chrono::steady_clock::now();
  // Small writes that come often (limits, cursors saved one by one) grow
  // the log too, without an ingest's checkpointIfDue() after them.
  const bool due = pages >= markPages_.load(std::memory_order_relaxed) && !checkpointDue_;
  if (due) checkpointDue_ = true;
  // A thread already waiting for quiet reads the new time when it wakes.
  if (logDirty_ && !due) return;
  logDirty_ = true;
  if (startLocked()) wake_.notify_one();
}

bool Checkpointer::startLocked() {
  if (stopping_) return false;
  if (thread_.joinable()) return true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // No thread to be had: the writer goes on checkpointing at twice the
    // mark, the log is applied when the ledger closes, and the write that
    // got here has succeeded all the same.
    return false;
  }
  return true;
}

void Checkpointer::truncateLogAfterIdle(std::chrono::milliseconds idle) {
  {
    MutexLock wakeLock(wakeMutex_);
    idleBeforeLogTruncation_ = std::max(idle, std::chrono::milliseconds(0));
  }
  wake_.notify_one();
}

void Checkpointer::checkpointIfDue() {
  const int pages = walPages_.load(std::memory_order_relaxed);
  const int mark = markPages_.load(std::memory_order_relaxed);
  if (pages < mark) return;
  if (pages >= 2 * mark) {
    // The thread fell behind (or failed): the log is applied before this
    // writer writes again, so that it cannot grow without end.
    checkpoint();
    return;
  }
  {
    MutexLock wakeLock(wakeMutex_);
    if (!startLocked()) return;
    checkpointDue_ = true;
  }
  wake_.notify_one();
}

bool Checkpointer::pauseUnlessStopping(std::chrono::milliseconds pause) {
  MutexLock wakeLock(wakeMutex_);
  return wake_.wait_for(wakeLock, pause, [&]() REQUIRES(wakeMutex_) { return stopping_; });
}

void Checkpointer::run() {
  MutexLock wakeLock(wakeMutex_);
  for (;;) {
    if (stopping_) return;
    if (compactionDue_) {
      compactionDue_ = false;
      wakeLock.unlock();
      compactAfterPrune();
      wakeLock.lock();
      continue;
    }
    if (checkpointDue_) {
      checkpointDue_ = false;
      wakeLock.unlock();
      // A commit made while a pass copies leaves its frames for the next
      // pass, which copies only those: a few passes catch up with a writer
      // that commits now and then. One that commits without a pause leaves
      // the rest to the next commit's wake (or to itself, past twice the mark).
      for (int pass = 0; pass < 4; ++pass) {
        if (walPages_.load(std::memory_order_relaxed) < markPages_.load(std::memory_order_relaxed)) break;
        if (checkpoint()) break;
      }
      wakeLock.lock();
      continue;
    }
    if (logDirty_) {
      const auto quietFrom = lastCommit_ + idleBeforeLogTruncation_;
      if (std::chrono::steady_clock::now() < quietFrom) {
        wake_.wait_until(wakeLock, quietFrom);
        continue;
      }
      logDirty_ = false;
      wakeLock.unlock();
      const bool truncated = truncateLog();
      wakeLock.lock();
      if (!truncated && !logDirty_) {
        // Someone still reads or writes: after the next quiet spell.
        logDirty_ = true;
        lastCommit_ = std::chrono::steady_clock::now();
      }
      continue;
    }
    wake_.wait(wakeLock);
  }
}

SQLiteConnection& Checkpointer::connectionLocked() {
  if (!connection_) {
    auto opened = std::make_unique<SQLiteConnection>(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX);
    // A first read attaches it to the write-ahead log; until then it has
    // nothing to checkpoint.
    opened->exec("SELECT count(*) FROM sqlite_master");
    connection_ = std::move(opened);
  }
  return *connection_;
}

bool Checkpointer::checkpoint() {
  MutexLock checkpointLock(connectionMutex_);
  try {
    // Passive: it copies what no reader still needs and waits for no one;
    // the writes go on meanwhile, and the log starts over at the first
    // write after it applied everything.
    int logged = 0;
    int applied = 0;
    if (sqlite3_wal_checkpoint_v2(connectionLocked().handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &applied) ==
            SQLITE_OK &&
        applied >= logged) {
      walPages_.store(0, std::memory_order_relaxed);
      return true;
    }
  } catch (...) {
    // Not now: the next write past the mark tries again, and closing the
    // ledger applies the log in any case.
  }
  return false;
}

bool Checkpointer::truncateLog() {
  MutexLock checkpointLock(connectionMutex_);
  try {
    sqlite3* const db = connectionLocked().handle();
    // First the copy, passive, holding off no writer; then the cut, which
    // holds writers off only while it checks that the log is all applied
    // and empties the file. Neither waits: a reader or a writer met makes
    // it fail, and the thread tries again after the next quiet spell.
    int logged = 0;
    int applied = 0;
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &applied) != SQLITE_OK ||
        applied < logged) {
      return false;
    }
    if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) return false;
    walPages_.store(0, std::memory_order_relaxed);
    return true;
  } catch (...) {
    return false;
  }
}

void Checkpointer::compactAfterPrune() {
  // The free pages go back a few at a time, each step under the lock like
  // any operation, so that a caller who comes meanwhile waits for one step
  // at most; a failing step leaves the rest to the next prune. Each step
  // moves pages from the end of the file into free ones and cuts the end
  // off (run to its end: every row it steps is one page). A ledger still
  // without auto-vacuum (its rewrite failed) gives nothing back: the loop
  // ends when a step frees nothing.
  for (int64_t before = std::numeric_limits<int64_t>::max();;) {
    {
      MutexLock wakeLock(wakeMutex_);
      if (stopping_) return;
    }
    int64_t left = 0;
    try {
      left = compaction_.freePagesStep();
    } catch (...) {
      break;
    }
    if (left <= 0 || left >= before) break;
    before = left;
  }
  // Then the log, which now holds the pruned and moved pages, is applied.
  // A pass cuts the file to the pages that are left only when it copies
  // the log's last frames and no commit came meanwhile; passes go on, each
  // copying what came since the one before, until one has. (A reader in the
  // middle of a read holds back the pages it reads: that pass, too, is
  // tried again.)
  for (int pass = 0; pass < 100; ++pass) {
    if (checkpoint()) {
      bool compact = false;
      try {
        compact = compaction_.fileHoldsOnlyItsPages();
      } catch (...) {
        return;
      }
      if (compact) return;
    }
    if (pauseUnlessStopping(std::chrono::milliseconds(pass < 10 ? 2 : 50))) return;
  }
}

}  // namespace tokvane
