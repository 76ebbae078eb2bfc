#include "TokvaneCore/Machines/MachineRoster.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <tuple>
#include <utility>

#include "TokvaneCore/Foundation/Saturating.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"

namespace tokvane {

namespace {

int64_t processedTokens(const MachineFile& file) {
  int64_t total = 0;
  for (const auto& row : file.rows.daily) total = saturating::add(total, row.tokens.processed());
  return total;
}

// Union-find over the candidates' indices.
struct Groups {
  std::vector<std::size_t> parent;
  explicit Groups(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  std::size_t find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  void join(std::size_t a, std::size_t b) { parent[find(a)] = find(b); }
};

// Every hash of the fingerprints of `others[candidates[i]]`, each with its
// i, in ascending order. Placed by their top bits first into as many
// ranges (the hashes are spread evenly), each then sorted on its own: a
// sort of small ranges that fit the cache, not of one list of millions.
std::vector<std::pair<uint64_t, std::size_t>> sortedHolders(const std::vector<MachineRoster::Machine>& others,
                                                            const std::vector<std::size_t>& candidates) {
  constexpr int bucketBits = 12;
  constexpr int shift = 64 - bucketBits;
  std::vector<std::size_t> starts((std::size_t{1} << bucketBits) + 1, 0);
  for (const std::size_t candidate : candidates) {
    for (const uint64_t hash : others[candidate].file->fingerprint) ++starts[(hash >> shift) + 1];
  }
  std::partial_sum(starts.begin(), starts.end(), starts.begin());
  std::vector<std::pair<uint64_t, std::size_t>> holders(starts.back());
  std::vector<std::size_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    for (const uint64_t hash : others[candidates[i]].file->fingerprint) holders[next[hash >> shift]++] = {hash, i};
  }
  for (std::size_t bucket = 0; bucket + 1 < starts.size(); ++bucket) {
    std::sort(holders.begin() + static_cast<std::ptrdiff_t>(starts[bucket]),
              holders.begin() + static_cast<std::ptrdiff_t>(starts[bucket + 1]));
  }
  return holders;
}

}  // namespace

std::string MachineRoster::Machine::standingText() const {
  const std::string clock = clockAhead > 0 ? ", " + clockText(clockAhead) : "";
  switch (standing) {
    case Standing::thisMachine: return "This machine";
    case Standing::counted: return "Counted" + clock;
    case Standing::stale: return "Stale, still counted" + clock;
    case Standing::sameLogsAsThis: return "Same logs as this machine" + clock;
    case Standing::sameLogsAs: return "Same logs as " + sameAs + clock;
    case Standing::copyOfThis: return "Copy of this machine's file" + clock;
    case Standing::refused: break;
  }
  const MachineFile::Refusal why = refusal.value_or(MachineFile::Refusal{});
  std::string text(MachineFile::problemText(why.problem));
  if (!why.detail.empty()) text += ": " + why.detail;
  return text;
}

std::string MachineRoster::updatedText(Date madeAt, Date now) {
  const double age = now - madeAt;
  if (!(age >= 60.0)) return "just now";
  // Whole units, rounded down.
  const auto whole = [](double value) { return std::to_string(saturating::fromDouble(value)); };
  if (age < 3600.0) return whole(age / 60.0) + " min ago";
  if (age < 86400.0) return whole(age / 3600.0) + " h ago";
  return whole(age / 86400.0) + (age < 2 * 86400.0 ? " day ago" : " days ago");
}

std::string MachineRoster::clockText(double ahead) {
  const auto whole = [](double value) { return std::to_string(saturating::fromDouble(value)); };
  if (ahead < 86400.0) return "clock " + whole(ahead / 3600.0) + " h ahead";
  return "clock " + whole(ahead / 86400.0) + (ahead < 2 * 86400.0 ? " day ahead" : " days ahead");
}

bool MachineRoster::hasOtherCounted() const {
  return std::any_of(machines.begin(), machines.end(),
                     [](const Machine& m) { return m.standing != Standing::thisMachine && m.isCounted(); });
}

std::vector<std::shared_ptr<const MachineFile>> MachineRoster::countedFiles() const {
  std::vector<std::shared_ptr<const MachineFile>> files;
  for (const Machine& machine : machines) {
    if (machine.standing != Standing::thisMachine && machine.isCounted() && machine.file) files.push_back(machine.file);
  }
  return files;
}

MachineRoster MachineRoster::assess(const MachineFolder::Scan& scan, const std::string& thisID,
                                    const std::string& thisName, const std::vector<uint64_t>& ownKeyHashes,
                                    bool ownFileIsOurs, Date now) {
  MachineRoster roster;
  roster.folderFound = scan.folderFound;
  Machine self;
  self.machineID = thisID;
  self.name = thisName;
  self.standing = Standing::thisMachine;
  roster.machines.push_back(self);

  const std::string ownFile = MachineFolder::fileName(thisID);
  std::vector<Machine> others;
  std::vector<std::size_t> candidates;  // indices into `others` still to be weighed
  for (const MachineFolder::Entry& entry : scan.entries) {
    Machine machine;
    machine.fileName = entry.fileName;
    if (!entry.file) {
      machine.refusal = entry.refusal.value_or(MachineFile::Refusal{});
      others.push_back(std::move(machine));
      continue;
    }
    const MachineFile& file = *entry.file;
    machine.machineID = file.machineID;
    machine.name = file.name;
    machine.madeAt = file.madeAt;
    machine.file = entry.file;
    // In whole hours, so that the roster does not change as this clock moves.
    if (file.madeAt - now >= clockAheadNamed) machine.clockAhead = std::floor((file.madeAt - now) / 3600.0) * 3600.0;
    if (file.machineID == thisID) {
      // This machine's own file is what it wrote; a file of its id that it
      // did not write, or under another name, is a copy of it.
      if (entry.fileName == ownFile && ownFileIsOurs) continue;
      machine.standing = Standing::copyOfThis;
    } else if (entry.fileName != MachineFolder::fileName(file.machineID)) {
      // Renamed by hand, or a copy of another machine's file.
      machine.standing = Standing::refused;
      machine.refusal = MachineFile::Refusal{MachineFile::Problem::unreadable, "named after another machine"};
    } else {
      machine.standing = Standing::counted;
      candidates.push_back(others.size());
    }
    others.push_back(std::move(machine));
  }

  // Fingerprints overlap when they share a hash. Every hash of every file
  // that may count goes into one list, sorted: one walk of it beside this
  // machine's sorted hashes finds the files that read its logs, and equal
  // neighbours are files that read each other's. One sort of all the
  // hashes, not a comparison of every pair of files (which a folder of
  // thousands of files made cost minutes).
  const std::vector<std::pair<uint64_t, std::size_t>> holders = sortedHolders(others, candidates);
  std::vector<bool> readsOurLogs(candidates.size());
  auto own = ownKeyHashes.begin();
  for (const auto& [hash, i] : holders) {
    while (own != ownKeyHashes.end() && *own < hash) ++own;
    if (own != ownKeyHashes.end() && *own == hash) readsOurLogs[i] = true;
  }
  // Other machines that read the same logs: one of each group counts.
  Groups groups(candidates.size());
  std::optional<std::pair<uint64_t, std::size_t>> previous;  // the last holder of a hash that may count
  for (const auto& [hash, i] : holders) {
    if (readsOurLogs[i]) continue;
    if (previous && previous->first == hash) groups.join(i, previous->second);
    previous = {hash, i};
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (readsOurLogs[i]) others[candidates[i]].standing = Standing::sameLogsAsThis;
  }
  std::vector<std::size_t> chosen(candidates.size());
  std::iota(chosen.begin(), chosen.end(), 0);
  std::vector<int64_t> processed(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) processed[i] = processedTokens(*others[candidates[i]].file);
  const auto rank = [&](std::size_t i) {
    const Machine& machine = others[candidates[i]];
    return std::make_tuple(processed[i], machine.file->madeAt, std::string_view(machine.machineID));
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (readsOurLogs[i]) continue;
    const std::size_t root = groups.find(i);
    const auto [tokens, madeAt, id] = rank(i);
    const auto [bestTokens, bestMadeAt, bestID] = rank(chosen[root]);
    if (std::tie(tokens, madeAt) > std::tie(bestTokens, bestMadeAt) ||
        (std::tie(tokens, madeAt) == std::tie(bestTokens, bestMadeAt) && id < bestID)) {
      chosen[root] = i;
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (readsOurLogs[i]) continue;
    Machine& machine = others[candidates[i]];
    const std::size_t best = chosen[groups.find(i)];
    if (best != i) {
      machine.standing = Standing::sameLogsAs;
      machine.sameAs = others[candidates[best]].name;
    } else if (machine.madeAt && now - *machine.madeAt > staleAfter) {
      machine.standing = Standing::stale;
    }
  }

  // The machines that count first, then those left out, then the files
  // that could not be read; by name within each.
  const auto group = [](const Machine& machine) {
    if (machine.isCounted()) return 0;
    return machine.standing == Standing::refused ? 2 : 1;
  };
  std::stable_sort(others.begin(), others.end(), [&](const Machine& a, const Machine& b) {
    const int groupA = group(a);
    const int groupB = group(b);
    return std::tie(groupA, a.name, a.fileName) < std::tie(groupB, b.name, b.fileName);
  });
  for (Machine& machine : others) roster.machines.push_back(std::move(machine));
  return roster;
}

MachineRoster MachineRoster::judge(const MachineFolder::Scan& scan, const std::string& thisID,
                                   const std::string& thisName, const std::vector<uint64_t>& ownKeyHashes,
                                   const std::optional<OwnFileRecord::Written>& written, Date now) {
  bool ownFileIsOurs = true;
  const std::string ownName = MachineFolder::fileName(thisID);
  for (const MachineFolder::Entry& entry : scan.entries) {
    if (entry.fileName == ownName && entry.file && entry.file->machineID == thisID) {
      ownFileIsOurs = OwnFileRecord::isOwn(written, thisID, entry.file->madeAt);
    }
  }
  return assess(scan, thisID, thisName, ownKeyHashes, ownFileIsOurs, now);
}

}  // namespace tokvane
