// A first full index that is killed with SIGKILL - inside an ingest
// transaction, between an ingest and its cursor save, or at a random time -
// and then restarted on the same ledger must end with exactly the ledger of
// one uninterrupted run: the same daily rows, sessions, seen keys and
// cursors. The run is a separate process (tokvane-crash-child) over a
// generated tree of a few hundred realistic logs, read in small chunks so
// that it makes thousands of chunk writes, grouped by the indexer into about
// a hundred ingest transactions (one per chunk through an ingest callable).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/crash/support/ChildProcess.hpp"
#include "tests/crash/support/LedgerRows.hpp"
#include "tests/support/LedgerQuery.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::Exit;
using testing::expectSameLedger;
using testing::expectSameTable;
using testing::readFile;
using testing::run;
using testing::TempDir;
using Ledger = testing::LedgerRows;

Ledger readLedger(const fs::path& path) { return testing::readLedgerRows(path); }

// About 30 MB in some 290 files of the three tools (the seed is one that
// gives Grok sessions too), read in 4 KiB chunks (a longer line makes its
// chunk longer): some five thousand chunks, written in transactions of a
// couple of hundred events so that a run holds dozens of them.
constexpr const char* treeBytes = "30000000";
constexpr const char* treeSeed = "1";
constexpr const char* chunkSize = "4096";
constexpr const char* groupEvents = "200";

// ---------------------------------------------------------------------------
// The suite: one tree, one uninterrupted run as the reference

// What an uninterrupted run reported: the usage rows and cursors it wrote,
// its transactions and the calls of an ingest callable.
struct Counts {
  long long ledgerRows = 0;
  long long cursorRows = 0;
  long long commits = 0;
  long long ingests = 0;
};

Counts readCounts(const fs::path& report) {
  const std::string text = readFile(report);
  const auto count = [&](const char* key) {
    std::smatch match;
    const std::regex pattern(std::string("\"") + key + "\":([0-9]+)");
    return std::regex_search(text, match, pattern) ? std::stoll(match[1]) : -1;
  };
  return {count("ledgerRows"), count("cursorRows"), count("commits"), count("ingests")};
}

class IndexCrash : public ::testing::Test {
 protected:
  struct Shared {
    std::unique_ptr<TempDir> dir;
    fs::path home;
    Ledger reference;
    Counts counts;
    // The same uninterrupted run through an ingest callable.
    Ledger ownIngest;
    Counts ownIngestCounts;
    double seconds = 0;  // the uninterrupted run's wall time
    std::string error;   // why the suite cannot run
  };
  static Shared* shared;

  static fs::path folder() { return shared->dir->path(); }

  static std::vector<std::string> childArguments(const fs::path& ledger) {
    return {TOKVANE_CRASH_CHILD, "--home",  shared->home.string(), "--store",  ledger.string(),
            "--chunk-size",      chunkSize, "--group-events",      groupEvents};
  }

  static void SetUpTestSuite() {
    shared = new Shared;
    shared->dir = std::make_unique<TempDir>();
    shared->home = folder() / "home";
    const Exit tree =
        run({TOKVANE_CRASH_LOG_TREE, "--home", shared->home.string(), "--bytes", treeBytes, "--seed", treeSeed},
            folder() / "tree.json", folder() / "tree.log");
    if (!tree.ended()) {
      shared->error = "generating the log tree failed: " + tree.describe();
      return;
    }

    for (const bool own : {false, true}) {
      const fs::path ledger = folder() / (own ? "own-ingest.sqlite" : "reference.sqlite");
      const fs::path report = folder() / (own ? "own-ingest.json" : "reference.json");
      std::vector<std::string> arguments = childArguments(ledger);
      arguments.insert(arguments.end(), {"--report", report.string()});
      if (own) arguments.push_back("--own-ingest");
      const Exit clean = run(arguments, folder() / "clean.out", folder() / "clean.log");
      if (!clean.ended() || !clean.log.empty()) {
        shared->error = "an uninterrupted run failed: " + clean.describe();
        return;
      }
      (own ? shared->ownIngest : shared->reference) = readLedger(ledger);
      (own ? shared->ownIngestCounts : shared->counts) = readCounts(report);
      if (!own) shared->seconds = clean.seconds;
    }
  }

  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(shared->error.empty()) << shared->error;
    const Ledger& reference = shared->reference;
    // The run must be worth interrupting: thousands of chunks in many
    // transactions, usage of all three tools.
    ASSERT_GE(shared->counts.cursorRows, 3000);
    ASSERT_GE(shared->counts.commits, 20);
    ASSERT_GE(shared->ownIngestCounts.ingests, 1000);
    for (const char* provider : {"'claude'", "'codex'", "'grok'"}) {
      EXPECT_TRUE(std::any_of(reference.daily.begin(), reference.daily.end(), [&](const std::string& row) {
        return row.rfind(provider, 0) == 0;
      })) << provider;
    }
    ASSERT_EQ(reference.integrity, "'ok'\n");
  }

  // A fresh folder for one crash and its restart.
  static fs::path freshLedger() {
    static int made = 0;
    const fs::path runFolder = folder() / ("run-" + std::to_string(++made));
    fs::create_directories(runFolder);
    return runFolder / "usage.sqlite";
  }

  // The Nth of `count` moments at `fraction` of the way through a run
  // (0: the first, 1: the last).
  static long long moment(long long count, double fraction) {
    return 1 + std::llround(fraction * static_cast<double>(std::max<long long>(count, 1) - 1));
  }

  // Kills a first run at the moment named by --kill KIND:N, then restarts
  // it on the same ledger and compares.
  static void killAt(const std::string& kind, long long at) {
    SCOPED_TRACE("--kill " + kind + ":" + std::to_string(at));
    const fs::path ledger = freshLedger();
    std::vector<std::string> arguments = childArguments(ledger);
    arguments.insert(arguments.end(), {"--kill", kind + ":" + std::to_string(at)});
    const Exit first = run(arguments, ledger.parent_path() / "first.out", ledger.parent_path() / "first.log");
    ASSERT_TRUE(first.killed()) << "the run was not killed at that moment: " << first.describe();
    EXPECT_EQ(first.log, "");
    finishAndCompare(ledger);
  }

  // Runs the index to its end on a ledger left by a killed run; the ledger
  // must then be the reference.
  static void finishAndCompare(const fs::path& ledger) {
    const Exit second =
        run(childArguments(ledger), ledger.parent_path() / "second.out", ledger.parent_path() / "second.log");
    ASSERT_TRUE(second.ended()) << second.describe();
    EXPECT_EQ(second.log, "");
    const Ledger found = readLedger(ledger);
    EXPECT_EQ(found.integrity, "'ok'\n");
    expectSameLedger(shared->reference, found);
    // Keep the disk use of the suite to a few ledgers.
    if (!::testing::Test::HasFailure()) fs::remove_all(ledger.parent_path());
  }
};

IndexCrash::Shared* IndexCrash::shared = nullptr;

TEST_F(IndexCrash, KilledInsideAnIngestTransaction) {
  // Between two row writes, from the very first row to the last ones; and
  // just before the COMMIT, once every statement of the transaction ran.
  for (const double fraction : {0.0, 0.25, 0.5, 0.75, 0.999}) {
    killAt("ledger-row", moment(shared->counts.ledgerRows, fraction));
  }
  for (const double fraction : {0.0, 0.3, 0.6, 0.9, 1.0}) {
    killAt("commit-after-row", moment(shared->counts.ledgerRows, fraction));
  }
}

TEST_F(IndexCrash, KilledBetweenAnIngestAndItsCursorSave) {
  // On the default path: a chunk's events are in and its cursor is being
  // saved (within the group's transaction).
  for (const double fraction : {0.0, 0.33, 0.66, 1.0}) {
    killAt("cursor-row", moment(shared->counts.cursorRows, fraction));
  }
  // Through an ingest callable, chunk by chunk: the ingest has committed and
  // returned, the cursor is not saved yet. That path alone ends with the
  // same ledger as the default one.
  expectSameLedger(shared->reference, shared->ownIngest);
  for (const double fraction : {0.5, 1.0}) {
    killAt("ingest-return", moment(shared->ownIngestCounts.ingests, fraction));
  }
}

TEST_F(IndexCrash, KilledAtRandomTimes) {
  std::mt19937_64 random(20260101);
  std::uniform_real_distribution<double> fraction(0.05, 0.95);
  for (int kill = 0; kill < 4; ++kill) {
    double delay = fraction(random) * shared->seconds;
    SCOPED_TRACE("kill " + std::to_string(kill));
    fs::path ledger;
    Exit first;
    // A run that happens to end before its kill is no crash: try again
    // sooner, on a fresh ledger.
    for (int attempt = 0; attempt < 8; ++attempt) {
      ledger = freshLedger();
      first =
          run(childArguments(ledger), ledger.parent_path() / "first.out", ledger.parent_path() / "first.log", delay);
      if (!first.ended()) break;
      delay /= 2;
    }
    ASSERT_TRUE(first.killed()) << first.describe();
    EXPECT_EQ(first.log, "");
    finishAndCompare(ledger);
  }
}

// Two first indexes started on one new ledger at once or a moment apart
// (the tray program and the headless one, or two tray programs that cannot
// reach the bus to learn of each other) leave the ledger of one run alone:
// whichever writes first, and whatever the other's transactions hold,
// nothing is counted twice.
TEST_F(IndexCrash, TwoFirstIndexesAtOnceLeaveTheLedgerOfOne) {
  for (const int apartMilliseconds : {0, 0, 0, 2, 5, 10, 20, 40, 60, 100}) {
    SCOPED_TRACE("started " + std::to_string(apartMilliseconds) + " ms apart");
    const fs::path ledger = freshLedger();
    auto later = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(apartMilliseconds));
      return run(childArguments(ledger), ledger.parent_path() / "later.out", ledger.parent_path() / "later.log");
    });
    const Exit first =
        run(childArguments(ledger), ledger.parent_path() / "first.out", ledger.parent_path() / "first.log");
    const Exit second = later.get();
    ASSERT_TRUE(first.ended()) << first.describe();
    ASSERT_TRUE(second.ended()) << second.describe();
    EXPECT_EQ(first.log, "");
    EXPECT_EQ(second.log, "");
    const Ledger found = readLedger(ledger);
    EXPECT_EQ(found.integrity, "'ok'\n");
    expectSameLedger(shared->reference, found);
    if (!::testing::Test::HasFailure()) fs::remove_all(ledger.parent_path());
  }
}

// The tools append to their logs while the indexer reads them, and a pass
// may find a line cut anywhere: the lines of one streamed reply, or a Codex
// session's running totals, then arrive over many passes. Written in small
// appends with a full index after each, the tree ends with the counts, seen
// keys and sessions of one full index of the finished tree.
TEST_F(IndexCrash, LogsWrittenInManySmallAppendsEndWithTheLedgerOfOneFullIndex) {
  struct File {
    fs::path from, to;
    std::string bytes;
  };
  const fs::path home = folder() / "appended-home";
  std::vector<File> files;
  for (const auto& entry : fs::recursive_directory_iterator(shared->home)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({entry.path(), home / fs::relative(entry.path(), shared->home), readFile(entry.path())});
    fs::create_directories(files.back().to.parent_path());
  }
  ASSERT_GE(files.size(), 100u);
  const fs::path ledger = freshLedger();
  const std::vector<std::string> arguments = {TOKVANE_CRASH_CHILD, "--home",         home.string(),
                                              "--store",           ledger.string(),  "--chunk-size",
                                              chunkSize,           "--group-events", groupEvents};
  std::mt19937_64 random(20261211);
  constexpr int rounds = 12;
  std::vector<size_t> written(files.size(), 0);
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (size_t i = 0; i < files.size(); ++i) {
      File& file = files[i];
      // A Grok usage file is rewritten whole; a log grows to a cut anywhere.
      const bool whole = file.to.filename() == "usage.json";
      size_t cut = file.bytes.size();
      if (!whole && round < rounds) {
        const size_t step = file.bytes.size() / rounds;
        cut = std::min(file.bytes.size(), step * round + random() % (step + 1));
      }
      if (cut <= written[i] && fs::exists(file.to)) continue;
      std::ofstream out(file.to, std::ios::binary | std::ios::app);
      out.write(file.bytes.data() + written[i], static_cast<std::streamsize>(cut - written[i]));
      out.close();
      ASSERT_TRUE(out) << file.to;
      written[i] = std::max(written[i], cut);
      fs::last_write_time(file.to, fs::last_write_time(file.from));
    }
    const Exit pass = run(arguments, ledger.parent_path() / "pass.out", ledger.parent_path() / "pass.log");
    ASSERT_TRUE(pass.ended()) << pass.describe();
    EXPECT_EQ(pass.log, "");
  }
  const Ledger found = readLedger(ledger);
  EXPECT_EQ(found.integrity, "'ok'\n");
  expectSameTable("daily", shared->reference.daily, found.daily);
  expectSameTable("sessions", shared->reference.sessions, found.sessions);
  expectSameTable("seen", shared->reference.seen, found.seen);
}

// What counts is each response's output once: a streamed Claude reply's
// final output (not the placeholders of its earlier lines), and a Codex
// response's whether its file has usage records or only running totals.
TEST_F(IndexCrash, EachResponsesOutputCountsOnce) {
  const std::string tree = readFile(folder() / "tree.json");
  const auto written = [&](const char* tool) {
    std::smatch match;
    const std::regex pattern(std::string("\"") + tool + "\":\\{[^}]*\"output\":([0-9]+)");
    return std::regex_search(tree, match, pattern) ? match[1].str() : "(none)";
  };
  testing::LedgerQuery reference(folder() / "reference.sqlite");
  const auto rows = [&](const char* sql) { return reference.lines(sql, " | ", testing::LedgerQuery::Values::typed); };
  EXPECT_EQ(rows("SELECT SUM(output) FROM daily WHERE provider = 'claude'"),
            std::vector<std::string>{written("claude")});
  EXPECT_EQ(rows("SELECT SUM(output) FROM daily WHERE provider = 'codex'"), std::vector<std::string>{written("codex")});
  // Both Codex forms are in the tree.
  EXPECT_EQ(rows("SELECT COUNT(*) > 0 FROM seen WHERE key LIKE 'codex-total:%'"), std::vector<std::string>{"1"});
  EXPECT_EQ(rows("SELECT COUNT(*) > 0 FROM seen WHERE key LIKE 'resp_%'"), std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace tokvane
