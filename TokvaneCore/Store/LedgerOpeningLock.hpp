#pragma once

#include <chrono>
#include <string>

#include "TokvaneCore/Foundation/FileDescriptor.hpp"

namespace tokvane {

// The lock every opening of a ledger file takes, so that what an opening
// judges of the file (cut short, damaged, of which version) is judged while
// no other opening creates, migrates or moves it: a flock(2) on the folder
// that holds the ledger. The folder, not a file of its own, so that a reader
// creates nothing, in a write-protected folder too.
//
// Exclusive for an opening that may write (it creates the file, brings its
// schema up to date, or moves a damaged one aside), shared for a reader's.
// It is held for the opening alone, never while a store is in use: a
// program that reads the ledger waits at most for another program's opening
// to end, never for a running program, and never makes one wait.
//
// A lock that cannot be had (an in-memory ledger, a folder that cannot be
// opened or does not take locks, another opening holding it longer than the
// wait) leaves held() false; the opening then goes on without it, and its
// caller judges nothing from outside SQLite's own locks.
class LedgerOpeningLock {
 public:
  enum class Mode { shared, exclusive };
  // Longer than any opening takes (one that waits out SQLite's busy timeout
  // for another program's write included).
  static constexpr std::chrono::milliseconds defaultWait{15000};

  // Takes the lock of the folder of `ledgerPath` (SQLite's path: ":memory:"
  // takes none), waiting up to `wait` for another opening to end.
  LedgerOpeningLock(const std::string& ledgerPath, Mode mode, std::chrono::milliseconds wait = defaultWait);
  // Closing the folder's descriptor lets the lock go.
  ~LedgerOpeningLock() = default;
  LedgerOpeningLock(const LedgerOpeningLock&) = delete;
  LedgerOpeningLock& operator=(const LedgerOpeningLock&) = delete;

  bool held() const { return folder_.valid(); }
  Mode mode() const { return mode_; }

 private:
  Mode mode_;
  FileDescriptor folder_;
};

}  // namespace tokvane
