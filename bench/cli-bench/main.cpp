// tokvane-cli-bench: times whole runs of a program, from its start (spawn)
// to its end (reaped), as a status bar or a script runs it.
//
//   tokvane-cli-bench [--runs N] [--snapshot-into DIR] [--machines-into DIR LEDGER]
//                     -- PROGRAM [ARGUMENT...]
//
// The program's output goes to /dev/null; a run that fails stops the
// benchmark. Prints one JSON object: the runs, and the fastest, median and
// 90th-percentile wall times in milliseconds. With --snapshot-into, first
// writes into DIR the snapshot a tray program with three providers' limits
// writes (for `tokvane status`). With --machines-into, first writes into DIR
// the files of twenty other machines, each holding the last 90 days of rows
// of LEDGER (for `tokvane report --machines all` and `report machines`).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Snapshot/Snapshot.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"

extern char** environ;

namespace {

using namespace tokvane;

void writeSnapshot(const std::string& folder) {
  const Date now = Date::now();
  const auto limits = [&](double used, double resetIn) {
    ProviderLimits limits;
    limits.windows = {LimitWindow("five_hour", "Session", used, 18000, now + resetIn, LimitSource::live()),
                      LimitWindow("seven_day", "Weekly", used / 2, 7 * 86400, now + 3 * 86400, LimitSource::live())};
    limits.fetchedAt = now;
    return limits;
  };
  const std::map<ProviderID, ProviderLimits> all = {{ProviderID::claude, limits(0.42, 8040)},
                                                    {ProviderID::codex, limits(0.7, 1200)},
                                                    {ProviderID::grok, ProviderLimits{}}};
  SnapshotStore(std::filesystem::path(folder))
      .write(Snapshot::make(UsageSummary::empty(), all, {ProviderID::claude, ProviderID::codex, ProviderID::grok}, now,
                            LocalCalendar()));
}

// Twenty machines' files, each with the ledger's newest 90 days of rows.
void writeMachines(const std::filesystem::path& folder, const std::string& ledger) {
  UsageStore::Options options;
  options.access = UsageStore::Access::readOnly;
  UsageStore store(ledger, options);
  LedgerRows rows = store.rows("0000-01-01", "9999-12-31");
  std::vector<std::string> days;
  for (const auto& row : rows.daily) days.push_back(row.day);
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  const std::string first = days.size() > 90 ? days[days.size() - 90] : (days.empty() ? "" : days.front());
  std::erase_if(rows.daily, [&](const auto& row) { return row.day < first; });
  std::erase_if(rows.sessions, [&](const auto& group) { return group.day < first; });
  std::filesystem::create_directories(folder);
  for (int i = 1; i <= 20; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i);
    MachineFile file;
    file.machineID = id;
    file.name = "machine " + std::to_string(i);
    file.madeAt = Date{std::floor(Date::now().secondsSinceReferenceDate)};
    file.rows = rows;
    file.fingerprint = KeyFingerprint::of({file.name});
    AtomicFile::write(folder / MachineFolder::fileName(file.machineID), file.encoded());
  }
}

double runOnce(std::vector<char*>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
    std::exit(1);
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

constexpr const char* usage =
    "usage: tokvane-cli-bench [--runs N] [--snapshot-into DIR] [--machines-into DIR LEDGER] -- PROGRAM "
    "[ARGUMENT...]\n";

}  // namespace

int main(int argc, char** argv) {
  int runs = 100;
  int at = 1;
  for (; at < argc && std::string(argv[at]) != "--"; ++at) {
    const std::string option = argv[at];
    if (option == "--runs" && at + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++at]));
    } else if (option == "--snapshot-into" && at + 1 < argc) {
      writeSnapshot(argv[++at]);
    } else if (option == "--machines-into" && at + 2 < argc) {
      writeMachines(argv[at + 1], argv[at + 2]);
      at += 2;
    } else {
      std::fputs(usage, stderr);
      return 2;
    }
  }
  if (at + 1 >= argc) {
    std::fputs(usage, stderr);
    return 2;
  }
  std::vector<char*> program(argv + at + 1, argv + argc);
  program.push_back(nullptr);
  runOnce(program);  // the page cache warm, as a bar's every run after its first
  std::vector<double> times;
  times.reserve(static_cast<std::size_t>(runs));
  for (int i = 0; i < runs; ++i) times.push_back(runOnce(program));
  std::sort(times.begin(), times.end());
  const auto at90 = static_cast<std::size_t>(0.9 * static_cast<double>(times.size() - 1));
  std::printf("{\"runs\":%d,\"fastestMs\":%.2f,\"medianMs\":%.2f,\"p90Ms\":%.2f}\n", runs, times.front(),
              times[times.size() / 2], times[at90]);
  return 0;
}
