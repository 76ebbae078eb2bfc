// Speed of the shared folder of machines, over a file-backed ledger of 90
// days, 3 providers and 40 models a day (10,800 daily rows, 21,600 keys).
//
// What a publish that found something new costs this machine's file:
// BM_Export, the ledger read again where it changed (one new event of
// today: its day's rows, the sessions and the new key), the fingerprint
// and the encoding of the whole file; BM_ExportWrite, the atomic replace of
// the file (temporary file, fsync, rename, fsync of the folder), measured
// apart as it waits on the disk; BM_ExportWhole, the first export of a run
// (everything read). BM_RecogniseOwnKeys: the sorted hashes of this
// machine's newest keys that the scan after each export compares the
// others' fingerprints with.
//
// BM_MergeTwentyMachines: twenty other machines' files of 90 days (3
// providers, 10 models a day: 2,700 rows each) read, checked, weighed and
// summed with this machine's rows into the 30-day view of every machine;
// with the argument 0 every file is read anew, with 1 the folder was read
// before and only the sums run (what a publish costs while no file changed).
// Figures are wall time per operation.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/LedgerExcerpt.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Machines/MachineRoster.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "bench/support/MachineFileShape.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

constexpr int kDays = 90;
constexpr ProviderID kProviders[] = {ProviderID::claude, ProviderID::codex, ProviderID::grok};

struct World {
  testing::TempDir dir;
  LocalCalendar calendar;
  PriceTable prices = PriceTable::bundled();
  Date now = Date::now();
  std::optional<UsageStore> store;

  World() {
    store.emplace(dir / "usage.sqlite");
    const Date today = calendar.startOfDay(now).value_or(now);
    uint64_t key = 0;
    for (int d = 1 - kDays; d <= 0; ++d) {
      const Date day = calendar.addingDays(today, d).value_or(today);
      std::vector<UsageEvent> events;
      for (const ProviderID provider : kProviders) {
        for (int m = 0; m < 40; ++m) {
          for (int j = 0; j < 2; ++j) {
            UsageEvent event;
            event.provider = provider;
            event.model = std::string(rawValue(provider)) + "-model-" + std::to_string(m);
            event.sessionID = std::to_string(d) + "-" + std::to_string(m % 25);
            event.dedupKey = "msg_bench_" + std::to_string(key++);
            event.timestamp = day + 3600.0 + static_cast<double>(m * 2 + j) * 600.0;
            event.tokens = TokenCounts{1200 + m, 85000, 3100, 0, 2400, 300};
            events.push_back(std::move(event));
          }
        }
      }
      store->ingest(events, calendar);
    }
    std::filesystem::create_directories(dir / "share");
    for (int machine = 0; machine < 20; ++machine) {
      const MachineFile file = bench::machineFileShape(machine, kDays, 10, calendar, now);
      AtomicFile::write(dir / "share" / MachineFolder::fileName(file.machineID), file.encoded());
    }
  }
};

World& world() {
  static World shared;
  return shared;
}

// One new event of today, as a publish that found something new follows.
void addEvent(World& w) {
  static uint64_t next = 0;
  UsageEvent event;
  event.provider = ProviderID::claude;
  event.model = "claude-model-3";
  event.sessionID = "bench-session";
  event.dedupKey = "msg_bench_new_" + std::to_string(next++);
  event.timestamp = w.now;
  event.tokens = TokenCounts{1200, 85000, 3100, 0, 2400, 300};
  w.store->ingest({event}, w.calendar);
}

MachineFile exportFile(LedgerExcerpt& excerpt, World& w) {
  excerpt.refresh(*w.store, MachineFile::days, w.now, w.calendar, KeyFingerprint::keysRecognised);
  return excerpt.file(std::string(32, 'e'), "this", w.now);
}

void BM_Export(benchmark::State& state) {
  World& w = world();
  LedgerExcerpt excerpt;
  exportFile(excerpt, w);
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    addEvent(w);
    state.ResumeTiming();
    const std::string encoded = exportFile(excerpt, w).encoded();
    bytes = encoded.size();
    benchmark::DoNotOptimize(encoded);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_ExportWrite(benchmark::State& state) {
  World& w = world();
  LedgerExcerpt excerpt;
  const std::string encoded = exportFile(excerpt, w).encoded();
  for (auto _ : state) {
    AtomicFile::write(w.dir / "export" / MachineFolder::fileName(std::string(32, 'e')), encoded,
                      AtomicFile::privateMode);
  }
}

void BM_ExportWhole(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    LedgerExcerpt excerpt;
    benchmark::DoNotOptimize(exportFile(excerpt, w).encoded());
  }
}

void BM_RecogniseOwnKeys(benchmark::State& state) {
  World& w = world();
  LedgerExcerpt excerpt;
  exportFile(excerpt, w);
  for (auto _ : state) {
    state.PauseTiming();
    addEvent(w);
    state.ResumeTiming();
    excerpt.refresh(*w.store, MachineFile::days, w.now, w.calendar, KeyFingerprint::keysRecognised);
    benchmark::DoNotOptimize(excerpt.sortedHashes());
  }
}

void BM_MergeTwentyMachines(benchmark::State& state) {
  World& w = world();
  const SummaryWindow window = SummaryWindow::lastDays(30, w.now, w.calendar);
  const LedgerRows own = w.store->rows(window.firstKey, window.lastKey);
  LedgerExcerpt excerpt;
  excerpt.refresh(*w.store, MachineFile::days, w.now, w.calendar, KeyFingerprint::keysRecognised);
  const std::vector<uint64_t> ownHashes = excerpt.sortedHashes();
  MachineFolder warm;
  if (state.range(0) == 1) warm.scan(w.dir / "share", w.now, w.calendar);
  int counted = 0;
  for (auto _ : state) {
    MachineFolder cold;
    MachineFolder& folder = state.range(0) == 1 ? warm : cold;
    const MachineFolder::Scan scan = folder.scan(w.dir / "share", w.now, w.calendar);
    const MachineRoster roster = MachineRoster::assess(scan, std::string(32, 'e'), "this", ownHashes, true, w.now);
    const MachineUsage usage = MachineUsage::make(own, roster, window, w.prices);
    counted = usage.countedMachines();
    benchmark::DoNotOptimize(usage);
  }
  state.counters["machines"] = counted;
}

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecogniseOwnKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeTwentyMachines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tokvane
