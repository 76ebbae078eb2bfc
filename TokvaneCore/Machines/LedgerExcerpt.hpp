#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/LedgerRows.hpp"

namespace tokvane {

// What this machine's file holds of its ledger, kept up to date by reading
// only what changed since the last time (UsageStore::changesSince): the
// daily rows and session counts of the last MachineFile::days days, and the
// hashes of the newest keys, which make its fingerprint and recognise the
// files of machines that read the same logs. A publish that found one new
// event reads that event's day again, not ninety.
//
// Not thread-safe: one user at a time.
class LedgerExcerpt {
 public:
  // Brought up to date with `store` for the window of `days` local days of
  // `calendar` ending on `now`'s day, holding the hashes of the newest
  // `keyCount` keys. A new window (a new day, other days) reads it all
  // again. Returns whether anything it holds changed. Throws what the
  // store's read throws, holding what it held before.
  bool refresh(UsageStore& store, int days, Date now, const Calendar& calendar, int keyCount);

  // The rows, day by day in ascending order.
  const LedgerRows& rows() const { return rows_; }
  // Counts the refreshes that changed something: two reads of the same
  // revision hold the same.
  uint64_t revision() const { return revision_; }
  // KeyFingerprint of the newest `keys` keys held (all when fewer).
  std::vector<uint64_t> fingerprint(int keys) const;
  // The file of this machine (`machineID`, `name`) made at `madeAt` (whole
  // seconds) from what it holds: its rows and the fingerprint of its newest
  // KeyFingerprint::keysSampled keys.
  MachineFile file(const std::string& machineID, const std::string& name, Date madeAt) const;
  // The hashes of every key held, ascending (two keys may share one), for
  // KeyFingerprint::overlaps().
  const std::vector<uint64_t>& sortedHashes();

 private:
  // sorted_ with `added` merged in and one copy of each of `dropped` gone.
  void updateSorted(std::vector<uint64_t> added, std::vector<uint64_t> dropped);

  std::optional<UsageStore::ChangeMark> mark_;
  std::string firstKey_;  // the window's day keys at the last refresh
  std::string lastKey_;
  int keyCount_ = 0;
  std::map<std::string, std::vector<LedgerRows::Daily>> daily_;
  std::map<std::string, std::vector<LedgerRows::Sessions>> sessions_;
  LedgerRows rows_;
  // The newest keys' hashes, newest first, and the same sorted (made anew
  // when stale, else kept up to date).
  std::deque<uint64_t> newest_;
  std::vector<uint64_t> sorted_;
  bool sortedStale_ = true;
  uint64_t revision_ = 0;
};

}  // namespace tokvane
