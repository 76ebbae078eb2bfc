#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "TokvaneCore/Store/LedgerSchema.hpp"
#include "TokvaneCore/Store/SQLiteConnection.hpp"
#include "TokvaneCore/Store/SQLiteStatement.hpp"
#include "TokvaneCore/Store/UsageStoreError.hpp"

namespace tokvane {

// The ledger's SQLite file as the store's one connection: its opening (for
// writing, with the schema step, or for reading alone), the check of its
// pages for damage, the statements prepared on it and its transactions.
// It knows nothing of threads: its owner uses it under one lock.
class LedgerFile {
 public:
  struct Options {
    // Asked before each opening for writing: true refuses it as a
    // write-protected file is refused.
    std::function<bool()> writingRefused;
    // How long a statement waits for a lock another process holds.
    std::chrono::milliseconds busyTimeout{0};
    // The caller's day: the pages are read at most once on it (empty: at
    // every opening).
    std::string today;
    // False: an opening for reading does not read the pages at all (a
    // reader that meets a damaged page fails there instead).
    bool checkPages = true;
  };
  // Told after every commit of the connection how many frames the
  // write-ahead log holds.
  using CommitHook = std::function<void(int pages)>;

  // What SQLite is handed for `url`: ":memory:" when the last path
  // component names it, whatever folders precede it; otherwise the path.
  static std::string databasePath(const std::filesystem::path& url);
  // Throws SQLITE_CORRUPT for a ledger file cut short (see the definition).
  // The file's size is read outside SQLite's locks: only sound while no
  // other opening may be making the file (the caller holds its
  // LedgerOpeningLock) and no connection has it open (heldOpen() is false).
  static void refuseTruncatedFile(const std::string& path);
  // Whether the file looks cut short, by the same reading; outside those
  // conditions only a reason to ask heldOpen(), which costs far more (it
  // reads the kernel's whole list of locks), before refuseTruncatedFile().
  static bool looksTruncated(const std::string& path);
  // Whether a connection, of any process (this one's included), holds the
  // ledger at `path` open, by the locks SQLite keeps on it: a connection to a
  // ledger in write-ahead-log mode holds a read lock on the file and on its
  // -shm file for as long as it is open, and one in a transaction holds a
  // lock in any mode. None when it cannot be told (no /proc/locks). A
  // connection in SQLite's immutable mode holds no lock and is not seen.
  static std::optional<bool> heldOpen(const std::string& path);
  // Makes the ledger at `path` private to the user before SQLite opens it
  // for writing: a new ledger is created empty with mode 0600, whatever the
  // umask (SQLite gives the -wal and -shm files it makes beside it the
  // ledger's mode); an existing ledger, and the -wal and -shm present beside
  // it, lose the group's and others' bits and keep the owner's (a
  // write-protected ledger stays so). ":memory:" and paths that cannot be
  // reached are left alone: SQLite reports those itself.
  static void makePrivate(const std::string& path);

  // Removes the empty write-ahead log and its index beside the ledger at
  // `path` when no connection of any process has the ledger open (none
  // holds SQLite's shared lock on it): what a reading connection, which
  // cannot remove them itself, leaves beside a ledger that was closed
  // cleanly. A log that holds anything stays. It opens a descriptor on the
  // ledger and closes it, which drops every lock this process holds on it:
  // only for a process that has no other connection to it (see Holder).
  static void removeUnusedCompanions(const std::string& path);

  // A store of this process that has the ledger at a path open, from
  // before its opening to after its closing. The last holder of a ledger to
  // go removes the unused companions a reading connection leaves when asked
  // to (removeCompanionsWhenLast), under the same lock as every other
  // holder's arrival, so no connection of the process is open meanwhile.
  class Holder {
   public:
    explicit Holder(const std::string& path);
    ~Holder();
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    bool removeCompanionsWhenLast = false;

   private:
    std::string key_;
  };

  // Opens nothing yet.
  LedgerFile(std::string path, Options options, CommitHook onCommit);
  LedgerFile(const LedgerFile&) = delete;
  LedgerFile& operator=(const LedgerFile&) = delete;

  bool inMemory() const { return path_ == ":memory:"; }

  // The connection opened for writing: the write test, the SQL functions,
  // the busy timeout, a check of the file's pages and the schema step; on
  // failure no connection is open.
  void openForWriting();
  // The connection opened for reading alone: the same checks but no schema
  // step; every write is refused from then on.
  void openForReading();
  // A file read alone opened for writing again; the reading connection
  // stays as it was when that fails (and the failure is thrown).
  void reopenForWriting();
  // Finalizes every statement and closes the connection.
  void close();

  // Whether the latest opening read every page of the file for damage.
  bool checkedPagesAtOpening() const { return checkedPagesAtOpening_; }
  // Whether the connection reads alone through the write-ahead log and its
  // index, which it cannot remove when it closes.
  bool leavesCompanions() const { return leavesCompanions_; }
  // The file's page size as read at its opening for writing (0 before).
  int64_t pageSize() const { return pageSize_; }

  SQLiteConnection& connection() { return *connection_; }
  // The statement for `sql`, prepared on first use and kept while the
  // connection stays open.
  SQLiteStatement& statement(std::string_view sql);
  // What makes the seen table's key unique.
  LedgerSchema::SeenKeyIndex seenKeyIndex();
  // Sets a connection's wait for another's lock to `busyTimeout` (none
  // when it is 0 or less).
  static void waitWhileBusy(SQLiteConnection& connection, std::chrono::milliseconds busyTimeout);

  // One transaction: BEGIN IMMEDIATE when it is made, COMMIT at commit().
  // One that ends without commit() (a failure thrown meanwhile) is rolled
  // back; a failing commit rolls back and throws. A file read alone
  // refuses to begin one (refuseWhileReadOnly).
  class Transaction {
   public:
    explicit Transaction(LedgerFile& file);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

   private:
    LedgerFile& file_;
    bool open_ = true;
  };
  // Throws SQLITE_READONLY while the file is read without writing: every
  // write fails alike, whatever the schema of the file it reads.
  void refuseWhileReadOnly() const;

 private:
  // Refuses a ledger newer than the store's schema or without its tables,
  // then creates the schema when the database is older (rewriting an older
  // file once so that it gives back free pages), then sets the journal.
  void migrate();
  // Throws unless every table of the ledger is there.
  void requireLedgerTables();
  // Throws unless SQLite's quick check of the file finds every page sound.
  void requireSoundPages();
  // Whether the opening reads every page: unless the file notes today as
  // the day of its last sound check. After a sound check, notePagesChecked()
  // writes the day down (a failure to write it only means another check).
  bool pageCheckDue();
  void notePagesChecked();
  // Whether closing the connection applies the write-ahead log and deletes it.
  void configureCheckpointOnClose(bool checkpoint);
  // The version the file's user_version holds (0 for a new file).
  int64_t storedVersion();
  void setUpConnection();
  // The step to version 3: a file that does not give back its free pages
  // is rewritten (VACUUM) to do so; the version is written once it does.
  void startGivingBackFreePages();
  // SQLite's message for the connection's last failure; "closed" without one.
  std::string errorMessage() const;
  static int noteCommit(void* file, sqlite3* db, const char* name, int pages);

  const std::string path_;
  const Options options_;
  const CommitHook onCommit_;
  std::unique_ptr<SQLiteConnection> connection_;
  bool checkedPagesAtOpening_ = false;
  bool leavesCompanions_ = false;
  int64_t pageSize_ = 0;
  // Whether writes are refused: while the file is read alone, but lifted
  // while it is opened for writing again (the schema step writes).
  bool writesRefused_ = false;
  // Declared after the connection, so every statement is finalized before it closes.
  std::unordered_map<std::string, std::unique_ptr<SQLiteStatement>> statements_;
};

}  // namespace tokvane
