#pragma once

#include <cstdint>
#include <string>

#include "TokvaneCore/Store/LedgerFile.hpp"
#include "TokvaneCore/Store/SQLiteConnection.hpp"
#include "TokvaneCore/Store/UnindexedSeenKeys.hpp"
#include "TokvaneCore/Usage/UsageEvent.hpp"

namespace tokvane {

// The seen table, the keys of every counted event: how a key is offered to
// it (counted once, a later larger output noticed), its key index (left
// out while a first fill writes an empty table, built once at the fill's
// end) and what a store must look at again when another connection wrote.
// Every call takes the ledger, in a transaction of its own writes.
class SeenKeys {
 public:
  // What an offered key was: added as new, counted before with nothing
  // smaller, or counted before with a smaller output or reasoning.
  enum class Offer { added, counted, smaller };
  // The row a key was counted in and what it remembers (with `row`, its
  // row number, when found without the index).
  struct Row {
    int64_t row = 0;
    std::string provider, model, day;
    int64_t output = 0, reasoning = 0;
  };

  // In every transaction that counts events, before them: prepares the
  // table (see prepareForWrites()) at the store's first such transaction
  // and again whenever another connection has committed since its last one.
  void prepareIfChanged(LedgerFile& file, bool fill);
  // Offers one event's key, with the output and reasoning of its lines;
  // for Offer::smaller, `held` tells the row it was counted in.
  Offer offer(LedgerFile& file, const UsageEvent& event, const std::string& day, int64_t output, int64_t reasoning,
              Row& held);
  // For a key offered as Offer::smaller: it remembers the larger of what
  // `held` holds and the offered output and reasoning from now on.
  void grow(LedgerFile& file, const std::string& key, const Row& held, int64_t output, int64_t reasoning);
  // In a transaction: builds the key index unless the table has one, and
  // goes back to finding keys through it.
  void index(LedgerFile& file);
  // Once an index built through another connection (buildIndex()) has
  // committed, having taken back `repaired` keys held twice.
  void indexedElsewhere(int64_t repaired);
  // In a transaction of `connection`: builds seen_key unless the seen table
  // has a unique index on its key, keeping the first row of a key held
  // twice and taking what the others counted back out of the daily rows;
  // returns how many rows went.
  static int64_t buildIndex(SQLiteConnection& connection);

  // Whether the table goes without its key index while a fill writes it.
  bool unindexed() const { return unindexed_; }
  // Whether the table was prepared since another connection last wrote.
  bool prepared() const { return prepared_; }
  // How many keys held twice the index builds took back since the last call.
  int64_t takeRepaired();
  // How many index builds through this store's connection took keys back
  // (and so changed daily rows) since it opened.
  uint64_t repairingBuilds() const { return repairingBuilds_; }

 private:
  // The first write of a fill into an empty seen table drops the table's
  // day index (prune builds it) and its key index (index() builds it), the
  // primary key of a ledger made before the key had an index of its own
  // excepted; meanwhile unindexedKeys_ finds the keys written. A write into
  // a table that holds rows but no key index (a fill cut short, or another
  // connection's fill going on) builds the index, and writes through it
  // from then on.
  void prepareForWrites(LedgerFile& file, bool fill);
  Offer offerIndexed(LedgerFile& file, const UsageEvent& event, const std::string& day, int64_t output,
                     int64_t reasoning, Row& held);
  Offer offerUnindexed(LedgerFile& file, const UsageEvent& event, const std::string& day, int64_t output,
                       int64_t reasoning, Row& held);

  int64_t dataVersion_ = -1;
  bool prepared_ = false;
  bool unindexed_ = false;
  UnindexedSeenKeys unindexedKeys_;
  int64_t repaired_ = 0;
  uint64_t repairingBuilds_ = 0;
};

}  // namespace tokvane
