// Times one index run over a home folder's tool logs, as the application runs
// it: a full run, or with --changed a run over the given changed paths.
//
//   tokvane-index-bench --home DIR --store FILE [--changed PATH]... [--parse-threads N]
//                       [--chunk-size BYTES] [--group-events N] [--probe-store] [--details]
//                       [--prune-before ISO8601 [--idle SECONDS]]
//
// Prints one JSON object: the new events, the run's wall time and the
// process's peak resident size; with --details also the candidate log files
// under the tool folders ("files") and the files the run read and the bytes
// it consumed (from the ledger's cursors before and after), which cost a
// walk of the folders and a read of every cursor, twice.
//
// The process ends as the application quits: at once once it has printed,
// without closing the ledger (whose commits are already in its log, applied
// by the next opening's checkpoints) or joining idle threads. A run timed
// as a whole process so waits for what a user would wait for.
//
// With --probe-store, another thread calls the store as the interface's main
// thread does (reading Codex's stored limits, saving a provider's limits)
// every few milliseconds while the run lasts, and the object also gives how
// many calls it made and the longest and the 99th-percentile time one took
// ("storeCalls", "longestStoreCallMs", "p99StoreCallMs").
//
// With --prune-before, the ledger's disk use comes too: after the run
// ("afterRun"), after a prune of every day before the given instant's local
// day, once the store has given the freed pages back and checkpointed
// ("afterPrune", with the seconds that took and, with --probe-store, the
// probe's calls meanwhile), and after the store has had nothing to do for
// --idle seconds (60 unless given), when it cuts its log ("afterIdle"). Each
// gives the ledger file's and the log's bytes and the bytes of the pages
// that hold data.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "TokvaneEngine/Runtime/Env.hpp"
#include "TokvaneEngine/Indexing/IndexerService.hpp"
#include "TokvaneEngine/Indexing/LogFileTree.hpp"
#include "TokvaneEngine/Model/LedgerOpening.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Limits/ProviderLimits.hpp"
#include "TokvaneCore/Logs/FileCursor.hpp"
#include "TokvaneCore/Providers/CursorProvider.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "tests/support/InlineEnv.hpp"

namespace {

using namespace tokvane;

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: tokvane-index-bench --home DIR --store FILE [--changed PATH]... [--parse-threads N] "
               "[--chunk-size BYTES] [--group-events N] [--probe-store] [--details] [--prune-before ISO8601 [--idle "
               "SECONDS]]\n");
  std::exit(2);
}

// Calls the store from a thread of its own, as the main thread would, until
// stopped, timing every call.
class StoreProbe {
 public:
  explicit StoreProbe(UsageStore& store) : store_(store), thread_([this] { run(); }) {}
  ~StoreProbe() { stop(); }

  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t calls() const { return millis_.size(); }
  double longest() const { return millis_.empty() ? 0 : *std::max_element(millis_.begin(), millis_.end()); }
  double percentile(double fraction) const {
    if (millis_.empty()) return 0;
    std::vector<double> sorted = millis_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(fraction * static_cast<double>(sorted.size())))];
  }

 private:
  void run() {
    ProviderLimits limits;
    limits.plan = "probe";
    limits.status = ProviderStatus::ok;
    for (int call = 0; !stopping_; ++call) {
      const auto start = std::chrono::steady_clock::now();
      if (call % 2 == 0) {
        (void)store_.limits(ProviderID::codex);
      } else {
        limits.fetchedAt = Date::now();
        store_.setLimits(limits, ProviderID::claude);
      }
      millis_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
  }

  UsageStore& store_;
  std::atomic<bool> stopping_{false};
  std::vector<double> millis_;
  std::thread thread_;
};

// How many bytes the run consumed of one file, from its cursor before and after.
int64_t consumed(const FileCursor& after, const std::optional<FileCursor>& before) {
  if (after.context.count("lastTurn")) {  // a Grok file is read whole
    return std::strtoll(after.context.count("size") ? after.context.at("size").c_str() : "0", nullptr, 10);
  }
  if (before && before->inode == after.inode && before->offset <= after.offset) return after.offset - before->offset;
  return after.offset;
}

// The store's disk use as a JSON object.
std::string diskUseJSON(UsageStore& store) {
  const UsageStore::DiskUse use = store.diskUse();
  char text[256];
  std::snprintf(text, sizeof text,
                "{\"fileBytes\":%llu,\"logBytes\":%llu,\"usedBytes\":%lld,\"pages\":%lld,\"freePages\":%lld}",
                static_cast<unsigned long long>(use.fileBytes), static_cast<unsigned long long>(use.logBytes),
                static_cast<long long>(use.usedBytes()), static_cast<long long>(use.pages),
                static_cast<long long>(use.freePages));
  return text;
}

// Polls every `every` until `done` or `limit` has passed; the seconds it took.
template <class Done>
double waitFor(Done&& done, std::chrono::seconds limit, std::chrono::milliseconds every) {
  const auto start = std::chrono::steady_clock::now();
  while (!done() && std::chrono::steady_clock::now() - start < limit) std::this_thread::sleep_for(every);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string probeJSON(const StoreProbe& probe) {
  char text[160];
  std::snprintf(text, sizeof text, ",\"storeCalls\":%zu,\"longestStoreCallMs\":%.3f,\"p99StoreCallMs\":%.3f",
                probe.calls(), probe.longest(), probe.percentile(0.99));
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  std::string home;
  std::string storePath;
  std::vector<std::string> changed;
  bool probe = false;
  bool details = false;
  std::optional<Date> pruneBefore;
  int idleSeconds = 60;
  IndexerService::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--probe-store") {
      probe = true;
      continue;
    }
    if (arg == "--details") {
      details = true;
      continue;
    }
    if (i + 1 >= argc) usage();
    if (arg == "--home") {
      home = argv[++i];
    } else if (arg == "--store") {
      storePath = argv[++i];
    } else if (arg == "--changed") {
      changed.emplace_back(argv[++i]);
    } else if (arg == "--parse-threads") {
      options.parseThreads = std::atoi(argv[++i]);
    } else if (arg == "--chunk-size") {
      options.chunkSize = std::atoll(argv[++i]);
    } else if (arg == "--group-events") {
      options.groupEvents = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--prune-before") {
      pruneBefore = ISO8601::parse(argv[++i]);
      if (!pruneBefore) usage();
    } else if (arg == "--idle") {
      idleSeconds = std::atoi(argv[++i]);
    } else {
      usage();
    }
  }
  if (home.empty() || storePath.empty()) usage();

  try {
    // Left open at the end (below): never destroyed. Its pages are read for
    // damage at the day's first opening, as the application's are.
    auto& store = *new UsageStore(storePath, UsageStore::Options{.today = pageCheckDay(Date::now())});
    const ProviderLocations locations(home);
    size_t files = 0;
    std::unordered_map<std::string, std::string> before;
    if (details) {
      for (const auto& [provider, folder] : locations.logRoots()) {
        files += LogFileTree::candidates(LogFileTree::resolved(folder), provider).size();
      }
      before = store.allCursorTexts();
    }

    testing::InlineEnv env;
    IndexOutcome outcome;
    double seconds = 0;
    std::optional<StoreProbe> prober;
    // Its threads wait idle once the run is over, as in the application.
    auto& service = *new IndexerService(store, locations, std::make_shared<CursorProvider>(),
                                        std::make_shared<LocalCalendar>(), env, {}, options);
    const auto start = std::chrono::steady_clock::now();
    if (probe) prober.emplace(store);
    outcome = changed.empty() ? service.indexAll().get() : service.index(changed).get();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (prober) prober->stop();

    size_t filesRead = 0;
    int64_t bytes = 0;
    for (const auto& [path, json] : details ? store.allCursorTexts() : before) {
      const auto it = before.find(path);
      if (it != before.end() && it->second == json) continue;
      ++filesRead;
      std::optional<FileCursor> earlier;
      if (it != before.end()) {
        try {
          earlier = FileCursor::fromJSONText(it->second);
        } catch (...) {
        }
      }
      bytes += consumed(FileCursor::fromJSONText(json), earlier);
    }

    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"newEvents\":%d,\"seconds\":%.6f,\"peakRSSKiB\":%ld", outcome.newEvents, seconds, usage.ru_maxrss);
    if (details) {
      std::printf(",\"files\":%zu,\"filesRead\":%zu,\"bytes\":%lld", files, filesRead, static_cast<long long>(bytes));
    }
    if (prober) std::printf("%s", probeJSON(*prober).c_str());
    if (pruneBefore) {
      std::printf(",\"afterRun\":%s", diskUseJSON(store).c_str());
      // As the application prunes: on the caller's thread, while the
      // interface goes on calling the store.
      const LocalCalendar calendar;
      std::optional<StoreProbe> pruneProber;
      if (probe) pruneProber.emplace(store);
      const auto start = std::chrono::steady_clock::now();
      store.prune(*pruneBefore, calendar);
      const double pruneSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double settled = waitFor(
          [&] {
            const UsageStore::DiskUse use = store.diskUse();
            return use.freePages == 0 && static_cast<int64_t>(use.fileBytes) == use.pages * use.pageSize;
          },
          std::chrono::seconds(600), std::chrono::milliseconds(20));
      if (pruneProber) pruneProber->stop();
      std::printf(",\"afterPrune\":%s,\"pruneSeconds\":%.3f,\"settledSeconds\":%.3f", diskUseJSON(store).c_str(),
                  pruneSeconds, pruneSeconds + settled);
      if (pruneProber) std::printf("%s", probeJSON(*pruneProber).c_str());
      // The wait starts at the last write, which was the last step above.
      // (Seldom looked at: a look that meets the cut puts it off a while.)
      store.truncateLogAfterIdle(std::chrono::seconds(idleSeconds));
      const double idled = waitFor([&] { return store.diskUse().logBytes == 0; },
                                   std::chrono::seconds(idleSeconds + 60), std::chrono::milliseconds(500));
      std::printf(",\"afterIdle\":%s,\"idleSeconds\":%.1f", diskUseJSON(store).c_str(), idled);
    }
    std::printf("}\n");
    std::fflush(nullptr);
    std::_Exit(0);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tokvane-index-bench: %s\n", error.what());
    return 1;
  }
}
