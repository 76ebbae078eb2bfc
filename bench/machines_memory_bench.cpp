// Memory the shared folder costs after it was read, as the engine reads it:
// each scan on a thread of its own (a worker of the pool), then the trim the
// exchange makes after a scan that read files. Each figure is the resident
// memory the process holds once the reading thread is done, less what it held
// before, in MiB (the counter "heldMiB"): what an idle engine keeps.
//
// BM_HeldAfterTwentyMachines: twenty machines' files of 90 days (3 providers,
// 10 models a day), read and kept as the roster keeps them; the engine idle
// with them should be within 20 MiB of the engine with sharing off.
// BM_HeldAfterALargeFile: one file of about 16 MiB (the largest read) read
// twice by one worker and let go: what it leaves behind should be close to
// nothing. With "trim" 0 the allocator is left as it is, for comparison.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "bench/support/MachineFileShape.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

double residentMiB() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// A machine's file of 90 days with `models` models a day per provider.
MachineFile machineFile(int machine, int models, const LocalCalendar& calendar, Date now) {
  return bench::machineFileShape(machine, MachineFile::days, models, calendar, now);
}

// Reads the folder as the exchange's job does, on a thread of its own.
void readOnWorker(MachineFolder& reader, const std::filesystem::path& folder, const LocalCalendar& calendar, Date now,
                  bool trim, MachineFolder::Scan& scan) {
  std::thread worker([&] {
    scan = reader.scan(folder, now, calendar);
    if (trim && scan.filesChanged > 0) ::malloc_trim(0);
  });
  worker.join();
}

void BM_HeldAfterTwentyMachines(benchmark::State& state) {
  const bool trim = state.range(0) != 0;
  testing::TempDir dir;
  const LocalCalendar calendar;
  const Date now = Date::now();
  for (int machine = 0; machine < 20; ++machine) {
    AtomicFile::write(dir / MachineFolder::fileName(machineFile(machine, 10, calendar, now).machineID),
                      machineFile(machine, 10, calendar, now).encoded());
  }
  if (trim) ::malloc_trim(0);
  for (auto _ : state) {
    const double before = residentMiB();
    MachineFolder reader;
    MachineFolder::Scan scan;
    readOnWorker(reader, dir.path(), calendar, now, trim, scan);
    state.counters["heldMiB"] = residentMiB() - before;
    state.counters["files"] = static_cast<double>(scan.entries.size());
    benchmark::DoNotOptimize(scan);
  }
}
BENCHMARK(BM_HeldAfterTwentyMachines)->ArgName("trim")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HeldAfterALargeFile(benchmark::State& state) {
  const bool trim = state.range(0) != 0;
  testing::TempDir dir;
  const LocalCalendar calendar;
  const Date now = Date::now();
  // About 16 MiB of rows, just under the largest file read.
  const MachineFile file = machineFile(0, 1, calendar, now);
  std::string bytes;
  for (int models = 600; models > 0; models -= 20) {
    bytes = machineFile(0, models, calendar, now).encoded();
    if (bytes.size() <= MachineFile::maxBytes) break;
  }
  AtomicFile::write(dir / MachineFolder::fileName(file.machineID), bytes);
  const std::size_t size = bytes.size();
  bytes = std::string();
  if (trim) ::malloc_trim(0);
  for (auto _ : state) {
    const double before = residentMiB();
    std::thread worker([&] {
      // Read twice by one worker, as a pool's thread reads a file that
      // changed: the first read's large blocks, once freed, make the
      // allocator keep the next ones in its arena.
      for (int read = 0; read < 2; ++read) {
        MachineFolder reader;
        MachineFolder::Scan scan = reader.scan(dir.path(), now, calendar);
        if (trim && scan.filesChanged > 0) ::malloc_trim(0);
        benchmark::DoNotOptimize(scan);
      }
    });
    worker.join();
    state.counters["heldMiB"] = residentMiB() - before;
    state.counters["fileMiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
  }
}
BENCHMARK(BM_HeldAfterALargeFile)->ArgName("trim")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tokvane
