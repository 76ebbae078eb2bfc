#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "TokvaneEngine/Runtime/Env.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"

namespace tokvane {

// The ledger the engine works with, and whether it holds the stored history.
struct OpenedLedger {
  std::shared_ptr<UsageStore> store;
  // An in-memory ledger standing in for one that could not be opened: it
  // lacks the stored history, and nothing counted in it is kept.
  bool temporary = false;
};

// Opens the ledger at <dataHome>/Tokvane/usage.sqlite, its folders created
// as needed, by what its file allows:
// - a file that can be read and written (or none yet): the ledger itself;
// - a file that cannot be read as a ledger (not a database, cut short, a
//   damaged page, without the ledger's tables) is moved aside byte for byte
//   (see moveDamagedLedgerAside) and a new ledger is started in its place,
//   which the first index fills from the logs - unless another program has
//   it open (it would go on writing into the file moved aside), or that
//   cannot be told: then it stays, and an in-memory ledger is used;
// - a file that can be read but not written (a write-protected file or
//   folder, an immutable file): the ledger read-only, which the indexer
//   tries to open for writing again at each run;
// - a ledger written by a newer version, a damaged file that cannot be moved,
//   and any other failure: an in-memory ledger, the file left untouched.
// Each way but the first is logged in one line that says what became of
// the file. All of it runs under the ledger's opening lock (exclusive; see
// LedgerOpeningLock), so two programs started together never judge a file
// the other is making. Its pages are read for damage at the first opening of each day
// of env's clock (see pageCheckDay). `writingRefused` is handed to the store (see UsageStore).
OpenedLedger openLedger(Env& env, const std::filesystem::path& dataHome,
                        const UsageStore::WritingRefused& writingRefused = {});

// The ledger's file under a data folder: <dataHome>/Tokvane/usage.sqlite.
std::filesystem::path ledgerFile(const std::filesystem::path& dataHome);

// The day (UTC, "yyyyMMdd") of `now` under which an opening notes that it
// found the ledger's pages sound: the `today` of UsageStore's constructor.
std::string pageCheckDay(Date now);

// Moves `ledger` and its "-wal" and "-shm" files, where there are some, to
// "<ledger>.damaged-<yyyyMMdd-HHmmss>" (the UTC time of `now`) and that name's
// own "-wal" and "-shm", so that SQLite still reads the copy with its log; a
// name already taken gets "-2", "-3", ... after the time, so no earlier copy
// is ever overwritten. Returns where the ledger went; throws
// std::filesystem::filesystem_error when it could not be moved (its
// companions then stay where they were).
std::filesystem::path moveDamagedLedgerAside(const std::filesystem::path& ledger, Date now);

}  // namespace tokvane
