#include "TokvaneCore/Machines/LedgerExcerpt.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"

namespace tokvane {

namespace {

// Rows by day, in the order read.
template <typename Row>
std::map<std::string, std::vector<Row>> byDay(std::vector<Row> rows) {
  std::map<std::string, std::vector<Row>> days;
  for (Row& row : rows) {
    std::string day = row.day;
    days[std::move(day)].push_back(std::move(row));
  }
  return days;
}

// Every day's rows replaced by `rows`; whether anything changed.
template <typename Row>
bool replaceAll(std::map<std::string, std::vector<Row>>& held, std::vector<Row> rows) {
  auto read = byDay(std::move(rows));
  const bool changed = read != held;
  held = std::move(read);
  return changed;
}

// The rows of `days` replaced by those of `rows` (none: the day holds none
// now); whether anything changed.
template <typename Row>
bool replaceDays(std::map<std::string, std::vector<Row>>& held, const std::vector<std::string>& days,
                 std::vector<Row> rows) {
  auto read = byDay(std::move(rows));
  bool changed = false;
  for (const std::string& day : days) {
    const auto now = read.find(day);
    const auto before = held.find(day);
    if (now == read.end()) {
      if (before != held.end()) {
        held.erase(before);
        changed = true;
      }
    } else if (before == held.end() || before->second != now->second) {
      held[day] = std::move(now->second);
      changed = true;
    }
  }
  return changed;
}

}  // namespace

bool LedgerExcerpt::refresh(UsageStore& store, int days, Date now, const Calendar& calendar, int keyCount) {
  const SummaryWindow window = SummaryWindow::lastDays(days, now, calendar);
  // A day that enters the window may hold rows written before it did (an
  // event dated ahead of this clock): a new window is read whole.
  const bool sameWindow = mark_ && window.firstKey == firstKey_ && window.lastKey == lastKey_ && keyCount == keyCount_;
  UsageStore::Changes changes =
      store.changesSince(sameWindow ? mark_ : std::nullopt, window.firstKey, window.lastKey, keyCount);
  bool changed = false;
  if (changes.whole) {
    changed = replaceAll(daily_, std::move(changes.daily));
  } else {
    changed = replaceDays(daily_, changes.days, std::move(changes.daily));
  }
  if (changes.wholeSessions) {
    changed = replaceAll(sessions_, std::move(changes.sessions)) || changed;
  } else {
    changed = replaceDays(sessions_, changes.days, std::move(changes.sessions)) || changed;
  }
  if (changed) {
    rows_.daily.clear();
    for (const auto& [day, rows] : daily_) rows_.daily.insert(rows_.daily.end(), rows.begin(), rows.end());
    rows_.sessions.clear();
    for (const auto& [day, rows] : sessions_) rows_.sessions.insert(rows_.sessions.end(), rows.begin(), rows.end());
  }

  // The keys: newest first, the window's newest `keyCount`.
  if (changes.whole) {
    std::deque<uint64_t> hashes;
    for (const std::string& key : changes.keys) hashes.push_back(KeyFingerprint::hash(key));
    if (hashes != newest_) changed = sortedStale_ = true;
    newest_ = std::move(hashes);
  } else if (!changes.keys.empty()) {
    changed = true;
    std::vector<uint64_t> added;
    added.reserve(changes.keys.size());
    // Read newest first: put in front oldest first.
    for (auto key = changes.keys.rbegin(); key != changes.keys.rend(); ++key) {
      added.push_back(KeyFingerprint::hash(*key));
      newest_.push_front(added.back());
    }
    std::vector<uint64_t> dropped;
    while (newest_.size() > static_cast<std::size_t>(keyCount)) {
      dropped.push_back(newest_.back());
      newest_.pop_back();
    }
    // The sorted hashes follow by one merge, not a sort of them all.
    if (!sortedStale_) updateSorted(std::move(added), std::move(dropped));
  }

  mark_ = changes.mark;
  firstKey_ = window.firstKey;
  lastKey_ = window.lastKey;
  keyCount_ = keyCount;
  if (changed) ++revision_;
  return changed;
}

std::vector<uint64_t> LedgerExcerpt::fingerprint(int keys) const {
  const std::size_t count = std::min(newest_.size(), static_cast<std::size_t>(std::max(keys, 0)));
  return KeyFingerprint::smallest({newest_.begin(), newest_.begin() + static_cast<std::ptrdiff_t>(count)});
}

MachineFile LedgerExcerpt::file(const std::string& machineID, const std::string& name, Date madeAt) const {
  MachineFile file;
  file.machineID = machineID;
  file.name = name;
  file.madeAt = madeAt;
  file.rows = rows_;
  file.fingerprint = fingerprint(KeyFingerprint::keysSampled);
  return file;
}

const std::vector<uint64_t>& LedgerExcerpt::sortedHashes() {
  if (sortedStale_) {
    sorted_.assign(newest_.begin(), newest_.end());
    std::sort(sorted_.begin(), sorted_.end());
    sortedStale_ = false;
  }
  return sorted_;
}

void LedgerExcerpt::updateSorted(std::vector<uint64_t> added, std::vector<uint64_t> dropped) {
  std::sort(added.begin(), added.end());
  std::sort(dropped.begin(), dropped.end());
  std::vector<uint64_t> next;
  next.reserve(sorted_.size() + added.size());
  // One copy of each dropped hash goes (two keys may share a hash), then
  // the added ones merge in.
  auto drop = dropped.begin();
  auto add = added.begin();
  for (const uint64_t hash : sorted_) {
    while (drop != dropped.end() && *drop < hash) ++drop;
    if (drop != dropped.end() && *drop == hash) {
      ++drop;
      continue;
    }
    while (add != added.end() && *add <= hash) next.push_back(*add++);
    next.push_back(hash);
  }
  next.insert(next.end(), add, added.end());
  sorted_ = std::move(next);
}

}  // namespace tokvane
