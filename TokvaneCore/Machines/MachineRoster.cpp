#include "TokvaneCore/Machines/MachineRoster.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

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

}  // namespace

std::string MachineRoster::Machine::standingText() const {
  switch (standing) {
    case Standing::thisMachine: return "This machine";
    case Standing::counted: return "Counted";
    case Standing::stale: return "Stale, still counted";
    case Standing::sameLogsAsThis: return "Same logs as this machine";
    case Standing::sameLogsAs: return "Same logs as " + sameAs;
    case Standing::copyOfThis: return "Copy of this machine's file";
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
    if (file.machineID == thisID) {
      // This machine's own file is what it wrote; a file of its id that it
      // did not write, or under another name, is a copy of it.
      if (entry.fileName == ownFile && ownFileIsOurs) continue;
      machine.standing = Standing::copyOfThis;
    } else if (entry.fileName != MachineFolder::fileName(file.machineID)) {
      // Renamed by hand, or a copy of another machine's file.
      machine.standing = Standing::refused;
      machine.refusal = MachineFile::Refusal{MachineFile::Problem::unreadable, "named after another machine"};
    } else if (KeyFingerprint::overlaps(file.fingerprint, ownKeyHashes)) {
      machine.standing = Standing::sameLogsAsThis;
    } else {
      machine.standing = Standing::counted;
      candidates.push_back(others.size());
    }
    others.push_back(std::move(machine));
  }

  // Other machines that read the same logs: one of each group counts.
  Groups groups(candidates.size());
  for (std::size_t a = 0; a < candidates.size(); ++a) {
    for (std::size_t b = a + 1; b < candidates.size(); ++b) {
      const MachineFile& first = *others[candidates[a]].file;
      const MachineFile& second = *others[candidates[b]].file;
      if (KeyFingerprint::overlaps(first.fingerprint, second.fingerprint)) groups.join(a, b);
    }
  }
  std::vector<std::size_t> chosen(candidates.size());
  std::iota(chosen.begin(), chosen.end(), 0);
  const auto rank = [&](std::size_t i) {
    const Machine& machine = others[candidates[i]];
    return std::make_tuple(processedTokens(*machine.file), machine.file->madeAt, std::string_view(machine.machineID));
  };
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const std::size_t root = groups.find(i);
    const auto [tokens, madeAt, id] = rank(i);
    const auto [bestTokens, bestMadeAt, bestID] = rank(chosen[root]);
    if (std::tie(tokens, madeAt) > std::tie(bestTokens, bestMadeAt) ||
        (std::tie(tokens, madeAt) == std::tie(bestTokens, bestMadeAt) && id < bestID)) {
      chosen[root] = i;
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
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

}  // namespace tokvane
