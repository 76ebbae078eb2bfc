// Cost of a shared folder crowded with valid machine files: anyone who can
// write to the folder can put thousands there (2.4 KB each: a few rows and
// a full fingerprint), and what reads the folder must stay near-linear.
//
// BM_ReportMachines/N: what `tokvane report machines` does with a folder of
// N files besides opening the ledger and printing: every file read and
// checked (a fresh MachineFolder), the roster judged (which files read the
// same logs as this machine or as each other) and every machine's figures
// summed over 30 days. BM_EngineChange/N: what the engine does when one of
// the N files changed: the folder listed and that file read again (the
// others are known by their size, change time and inode), the roster judged
// and the figures summed. Both want under a second at N = 20,000.
// BM_JudgeOnly/N: the judgement alone, the part that once compared every
// pair of files.
// Figures are wall time per operation.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/FNV1a.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

const std::string kThisID(32, 'e');

struct Folder {
  testing::TempDir dir;
  LocalCalendar calendar;
  PriceTable prices = PriceTable::bundled();
  Date now = Date{std::floor(Date::now().secondsSinceReferenceDate)};
  std::vector<std::string> names;
  std::vector<std::string> bytes;

  explicit Folder(int count) {
    std::mt19937_64 random(static_cast<uint64_t>(count));
    const Date today = calendar.startOfDay(now).value_or(now);
    std::filesystem::create_directories(dir / "share");
    for (int machine = 0; machine < count; ++machine) {
      MachineFile file;
      file.machineID = FNV1a::hex16(random()) + FNV1a::hex16(random());
      file.name = "machine " + std::to_string(machine);
      file.madeAt = now;
      for (int d = 0; d < 3; ++d) {
        const std::string day = dayKey(calendar.addingDays(today, -d).value_or(today), calendar);
        file.rows.daily.push_back(
            {ProviderID::claude, "claude-model-1", day, TokenCounts{1000, 50000, 2000, 0, 1500, 200}, std::nullopt});
        file.rows.sessions.push_back({ProviderID::claude, day, 3});
      }
      // A fingerprint of its own: every file is another machine.
      std::vector<uint64_t> hashes;
      for (std::size_t k = 0; k < KeyFingerprint::size; ++k) hashes.push_back(random());
      file.fingerprint = KeyFingerprint::sortedDistinct(std::move(hashes));
      names.push_back(MachineFolder::fileName(file.machineID));
      bytes.push_back(file.encoded());
      testing::writeFile(dir / "share" / names.back(), bytes.back());
    }
  }
};

Folder& folder(int count) {
  static std::map<int, std::unique_ptr<Folder>> made;
  auto& slot = made[count];
  if (!slot) slot = std::make_unique<Folder>(count);
  return *slot;
}

const std::vector<uint64_t>& ownHashes() {
  static const std::vector<uint64_t> hashes = [] {
    std::vector<std::string> keys;
    keys.reserve(KeyFingerprint::keysRecognised);
    for (int k = 0; k < KeyFingerprint::keysRecognised; ++k) keys.push_back("msg_own_" + std::to_string(k));
    return KeyFingerprint::hashes(keys);
  }();
  return hashes;
}

LedgerRows ownRows(const Folder& f) {
  LedgerRows rows;
  rows.daily.push_back({ProviderID::claude, "claude-model-1", dayKey(f.now, f.calendar),
                        TokenCounts{1000, 50000, 2000, 0, 1500, 200}, std::nullopt});
  return rows;
}

void BM_ReportMachines(benchmark::State& state) {
  Folder& f = folder(static_cast<int>(state.range(0)));
  const SummaryWindow window = SummaryWindow::lastDays(30, f.now, f.calendar);
  const LedgerRows own = ownRows(f);
  int counted = 0;
  for (auto _ : state) {
    MachineFolder reader;
    const MachineRoster roster = MachineRoster::assess(reader.scan(f.dir / "share", f.now, f.calendar), kThisID, "this",
                                                       ownHashes(), true, f.now);
    const MachineUsage usage = MachineUsage::make(own, roster, window, f.prices);
    counted = usage.countedMachines();
    benchmark::DoNotOptimize(usage);
  }
  state.counters["counted"] = counted;
}

void BM_EngineChange(benchmark::State& state) {
  Folder& f = folder(static_cast<int>(state.range(0)));
  const SummaryWindow window = SummaryWindow::lastDays(30, f.now, f.calendar);
  const LedgerRows own = ownRows(f);
  MachineFolder reader;
  reader.scan(f.dir / "share", f.now, f.calendar);
  std::size_t next = 0;
  int counted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // One machine wrote its file again (a new inode, as a sync engine's rename gives).
    const std::size_t which = next++ % f.names.size();
    const std::filesystem::path path = f.dir / "share" / f.names[which];
    testing::writeFile(path.string() + ".new", f.bytes[which]);
    std::filesystem::rename(path.string() + ".new", path);
    state.ResumeTiming();
    const MachineRoster roster = MachineRoster::assess(reader.scan(f.dir / "share", f.now, f.calendar), kThisID, "this",
                                                       ownHashes(), true, f.now);
    const MachineUsage usage = MachineUsage::make(own, roster, window, f.prices);
    counted = usage.countedMachines();
    benchmark::DoNotOptimize(usage);
  }
  state.counters["counted"] = counted;
}

void BM_JudgeOnly(benchmark::State& state) {
  Folder& f = folder(static_cast<int>(state.range(0)));
  MachineFolder reader;
  const MachineFolder::Scan scan = reader.scan(f.dir / "share", f.now, f.calendar);
  for (auto _ : state) {
    benchmark::DoNotOptimize(MachineRoster::assess(scan, kThisID, "this", ownHashes(), true, f.now));
  }
}

BENCHMARK(BM_ReportMachines)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineChange)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JudgeOnly)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tokvane
