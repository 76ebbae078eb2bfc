// The programs as users start them, on the one ledger they share:
// - the tray program and tokvane-headless, or two of either, started at the
//   same moment or a few milliseconds apart, on a new ledger and on an
//   existing one, while every processor is busy, end with the ledger of one
//   run, both go on counting into that one file, and no copy is moved aside;
// - tokvane-headless under a clock that libfaketime moves (across midnight,
//   a year ahead, back, and a year ahead while it runs) keeps every day of
//   the ledger, and its snapshot shows the day the clock says.
// The stress script (bench/run-startup-stress.sh) runs the first many times.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "tests/crash/support/ChildProcess.hpp"
#include "tests/crash/support/LedgerRows.hpp"
#include "tests/support/LedgerQuery.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::Exit;
using testing::LedgerRows;
using testing::readFile;
using testing::RunningProgram;
using testing::TempDir;

// ---------------------------------------------------------------------------
// The user's surroundings

// Keeps every processor busy for as long as it lives, so that programs start
// as on a machine that is building or indexing something else.
class BusyMachine {
 public:
  BusyMachine() {
    const unsigned count = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        unsigned long long spin = 0;
        while (!stop_.load(std::memory_order_relaxed)) spin = spin * 6364136223846793005ull + 1;
        sink_.fetch_add(spin, std::memory_order_relaxed);
      });
    }
  }
  ~BusyMachine() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<unsigned long long> sink_{0};
  std::vector<std::thread> threads_;
};

// One user's folders: the home with the tools' logs, and the data and
// settings folders every program of that user shares.
struct UserFolders {
  fs::path home;
  fs::path data;
  fs::path config;
  fs::path ledger() const { return data / "Tokvane" / "usage.sqlite"; }
};

enum class Program { tray, headless };

const char* nameOf(Program program) { return program == Program::tray ? "tray program" : "tokvane-headless"; }

// The environment a program of the user's starts with: the test's own
// (sanitizer settings included), the user's folders, a runtime folder of its
// own, no display but Qt's offscreen one, and `extra`.
std::vector<std::string> userEnvironment(const UserFolders& user, const fs::path& runtime,
                                         const std::vector<std::string>& extra = {}) {
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  std::vector<std::string> environment = testing::environmentWithout(
      {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS",
       "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_PRELOAD"});
  environment.insert(environment.end(),
                     {"HOME=" + user.home.string(), "XDG_DATA_HOME=" + user.data.string(),
                      "XDG_CONFIG_HOME=" + user.config.string(), "XDG_CACHE_HOME=" + (runtime / "cache").string(),
                      "XDG_RUNTIME_DIR=" + runtime.string(), "QT_QPA_PLATFORM=offscreen"});
  for (const std::string& entry : extra) {
    // An entry given replaces the test's own of that name.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(environment, [&](const std::string& kept) { return kept.rfind(name, 0) == 0; });
    environment.push_back(entry);
  }
  return environment;
}

// Starts a program of the user's. The tray program runs on a session bus
// of its own (two of them are then two sessions of one user: on one bus the
// second would hand its launch to the first and end).
std::unique_ptr<RunningProgram> startProgram(Program program, const UserFolders& user, const fs::path& folder,
                                             const std::vector<std::string>& extra = {}) {
  std::vector<std::string> arguments;
  if (program == Program::tray) {
    arguments = {"dbus-run-session", "--config-file=" TOKVANE_BUS_CONFIG, "--", TOKVANE_TRAY};
  } else {
    arguments = {TOKVANE_HEADLESS};
  }
  return std::make_unique<RunningProgram>(arguments, userEnvironment(user, folder / "runtime", extra),
                                          folder / "out.txt", folder / "err.txt");
}

// The ledger's rows when it can be read; none while it is not there yet, or
// not yet a ledger (a program is making it).
std::optional<LedgerRows> ledgerNow(const fs::path& ledger) {
  if (!fs::exists(ledger)) return std::nullopt;
  try {
    return testing::readLedgerRows(ledger);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Waits until `done` holds, looking every 100 ms, for up to `seconds`.
bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// The folders under the tools' log roots in `home`, the roots included:
// what a program's watcher watches once its first run is over.
size_t logFolders(const fs::path& home) {
  size_t count = 0;
  for (const fs::path& root : {home / ".claude" / "projects", home / ".codex" / "sessions",
                               home / ".codex" / "archived_sessions", home / ".grok" / "sessions"}) {
    if (!fs::is_directory(root)) continue;
    ++count;
    for (const auto& entry : fs::recursive_directory_iterator(root)) count += entry.is_directory();
  }
  return count;
}

// Whether some process of the program watches that many folders: its first
// index run is over and its watcher is there (a line written before would
// be left to that run, or to the file's next change).
bool watching(const RunningProgram& program, size_t folders) {
  for (const pid_t pid : program.group()) {
    if (testing::inotifyWatches(pid) >= folders) return true;
  }
  return false;
}

std::vector<std::string> copiesAside(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".damaged-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// ---------------------------------------------------------------------------
// Programs started together

class ProgramsStartedTogether : public ::testing::Test {
 protected:
  struct Shared {
    TempDir dir;
    fs::path home;
    // The log a line is appended to, its size before, and the line.
    fs::path appendTo;
    uintmax_t appendToSize = 0;
    std::string appended;
    // One run's ledger of the tree, and of the tree with the line appended.
    fs::path referenceFile;
    LedgerRows reference;
    LedgerRows referenceAfterAppend;
    std::string error;
  };
  static Shared* shared;

  static void SetUpTestSuite() {
    shared = new Shared;
    Shared& s = *shared;
    s.home = s.dir / "home";
    // A few MB of the three tools' logs, dated in the 90 days before
    // 2026-01-01: a first index of a few hundred milliseconds.
    const Exit tree =
        testing::run({TOKVANE_CRASH_LOG_TREE, "--home", s.home.string(), "--bytes", "4000000", "--seed", "1"},
                     s.dir / "tree.json", s.dir / "tree.log");
    if (!tree.ended()) {
      s.error = "generating the log tree failed: " + tree.describe();
      return;
    }
    // The reference: one uninterrupted run of the indexer alone.
    s.referenceFile = s.dir / "reference.sqlite";
    const Exit reference =
        testing::run({TOKVANE_CRASH_CHILD, "--home", s.home.string(), "--store", s.referenceFile.string()},
                     s.dir / "reference.out", s.dir / "reference.log");
    if (!reference.ended()) {
      s.error = "the reference run failed: " + reference.describe();
      return;
    }
    s.reference = testing::readLedgerRows(s.referenceFile);

    // A reply appended to a Claude log afterwards, counted on top of it.
    for (const auto& entry : fs::recursive_directory_iterator(s.home / ".claude" / "projects")) {
      if (entry.is_regular_file() && entry.path().extension() == ".jsonl" &&
          (s.appendTo.empty() || entry.path() < s.appendTo)) {
        s.appendTo = entry.path();
      }
    }
    s.appendToSize = fs::file_size(s.appendTo);
    s.appended = testing::claudeLine("msg_started_together", {.session = "s-started-together",
                                                              .timestamp = "2025-12-30T12:00:00Z",
                                                              .model = "claude-sonnet-4-5",
                                                              .input = 1234,
                                                              .output = 56});
    const fs::path after = s.dir / "after-append.sqlite";
    fs::copy_file(s.referenceFile, after);
    testing::appendFile(s.appendTo, s.appended);
    const Exit appended = testing::run({TOKVANE_CRASH_CHILD, "--home", s.home.string(), "--store", after.string()},
                                       s.dir / "after.out", s.dir / "after.log");
    fs::resize_file(s.appendTo, s.appendToSize);
    if (!appended.ended()) {
      s.error = "the run after the append failed: " + appended.describe();
      return;
    }
    s.referenceAfterAppend = testing::readLedgerRows(after);
    if (s.referenceAfterAppend.daily == s.reference.daily) s.error = "the appended line counted nothing";
  }

  static void TearDownTestSuite() {
    delete shared;
    shared = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(shared->error.empty()) << shared->error; }
};

ProgramsStartedTogether::Shared* ProgramsStartedTogether::shared = nullptr;

TEST_F(ProgramsStartedTogether, LeaveTheLedgerOfOneRunAndBothGoOnCountingIntoIt) {
  struct Case {
    Program first;
    Program second;
    int apartMilliseconds;
    bool existingLedger;
  };
  const Case cases[] = {
      {Program::tray, Program::headless, 0, false},     {Program::headless, Program::tray, 10, false},
      {Program::headless, Program::headless, 2, false}, {Program::tray, Program::tray, 30, false},
      {Program::headless, Program::headless, 0, false}, {Program::tray, Program::headless, 20, true},
      {Program::headless, Program::tray, 0, true},      {Program::headless, Program::headless, 30, true},
      {Program::tray, Program::tray, 5, true},
  };
  const bool trayBuilt = std::string_view(TOKVANE_TRAY).size() > 0;
  int run = 0;
  for (const Case& c : cases) {
    ++run;
    const std::string name = std::string(nameOf(c.first)) + " and " + nameOf(c.second) + ", " +
                             std::to_string(c.apartMilliseconds) + " ms apart, on " +
                             (c.existingLedger ? "an existing" : "a new") + " ledger";
    SCOPED_TRACE(name);
    if (!trayBuilt && (c.first == Program::tray || c.second == Program::tray)) {
      std::cout << "[ SKIPPED  ] " << name << ": the tray program is not built here\n";
      continue;
    }
    const fs::path root = shared->dir / ("run-" + std::to_string(run));
    const UserFolders user{shared->home, root / "data", root / "config"};
    if (c.existingLedger) {
      fs::create_directories(user.ledger().parent_path());
      fs::copy_file(shared->referenceFile, user.ledger());
    }

    std::unique_ptr<RunningProgram> first, second;
    bool indexed = false;
    {
      BusyMachine busy;
      first = startProgram(c.first, user, root / "first");
      std::this_thread::sleep_for(std::chrono::milliseconds(c.apartMilliseconds));
      second = startProgram(c.second, user, root / "second");
      indexed = waitFor(
          [&] {
            const auto now = ledgerNow(user.ledger());
            return now && testing::sameLedger(shared->reference, *now);
          },
          120);
    }
    if (!indexed) {
      if (const auto now = ledgerNow(user.ledger())) testing::expectSameLedger(shared->reference, *now);
      ADD_FAILURE() << "the ledger never held one run's rows";
    }
    EXPECT_TRUE(first->running()) << first->stop().describe();
    EXPECT_TRUE(second->running()) << second->stop().describe();

    // Both count into the one file: a new reply is counted there, once.
    const size_t folders = logFolders(shared->home);
    ASSERT_TRUE(waitFor([&] { return watching(*first, folders) && watching(*second, folders); }, 60));
    testing::appendFile(shared->appendTo, shared->appended);
    const bool counted = waitFor(
        [&] {
          const auto now = ledgerNow(user.ledger());
          return now && testing::sameLedger(shared->referenceAfterAppend, *now);
        },
        60);
    if (!counted) {
      if (const auto now = ledgerNow(user.ledger())) testing::expectSameLedger(shared->referenceAfterAppend, *now);
      ADD_FAILURE() << "the appended reply was not counted once";
    }
    EXPECT_TRUE(first->running()) << first->stop().describe();
    EXPECT_TRUE(second->running()) << second->stop().describe();
    first->stop();
    second->stop();
    fs::resize_file(shared->appendTo, shared->appendToSize);

    const auto last = ledgerNow(user.ledger());
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->integrity, "'ok'\n");
    EXPECT_THAT(copiesAside(user.ledger().parent_path()), ::testing::IsEmpty());
    if (!::testing::Test::HasFailure()) fs::remove_all(root);
  }
}

// ---------------------------------------------------------------------------
// A moved clock

constexpr double day = 86400;

// The lines tokvane-headless printed, one per publish: the time of each.
std::vector<Date> publishTimes(const fs::path& output) {
  std::vector<Date> times;
  std::istringstream lines(readFile(output));
  std::string line;
  while (std::getline(lines, line)) {
    if (const auto time = ISO8601::parse(line.substr(0, line.find(' ')))) times.push_back(*time);
  }
  return times;
}

std::vector<std::string> dailyRows(const fs::path& ledger) {
  return testing::LedgerQuery(ledger).lines("SELECT * FROM daily ORDER BY provider, model, day");
}

// tokvane-headless on the user's logs under a clock `offset` ahead (or
// behind) of the real one, which the test may move while it runs (libfaketime
// reads its file again every second). Timers wait in real time, as the
// computer's running time does not move with the wall clock.
class ClockedHeadless {
 public:
  ClockedHeadless(const UserFolders& user, const fs::path& folder, double offset)
      : folder_(folder), clockFile_(folder / "faketime.rc") {
    fs::create_directories(folder);
    move(offset);
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + given;
    program_ = startProgram(Program::headless, user, folder,
                            {std::string("LD_PRELOAD=") + TOKVANE_LIBFAKETIME,
                             "FAKETIME_TIMESTAMP_FILE=" + clockFile_.string(), "FAKETIME_CACHE_DURATION=1",
                             "FAKETIME_DONT_FAKE_MONOTONIC=1", "NO_FAKE_STAT=1", "TZ=America/Los_Angeles", asan});
  }
  // Moves its clock to `offset` seconds from the real one.
  void move(double offset) const {
    testing::writeFile(clockFile_, (offset < 0 ? "" : "+") + std::to_string(std::llround(offset)) + "\n");
  }
  std::vector<Date> publishes() const { return publishTimes(folder_ / "out.txt"); }
  // Waits until it has published `count` times and then nothing more for a
  // second and a half (its first index and what follows it are done).
  bool settled(size_t count, double seconds = 60) const {
    size_t seen = 0;
    auto stillSince = std::chrono::steady_clock::now();
    return waitFor(
        [&] {
          const size_t now = publishes().size();
          if (now != seen) {
            seen = now;
            stillSince = std::chrono::steady_clock::now();
          }
          return now >= count && std::chrono::steady_clock::now() - stillSince > std::chrono::milliseconds(1500);
        },
        seconds);
  }
  RunningProgram& program() { return *program_; }

 private:
  fs::path folder_;
  fs::path clockFile_;
  std::unique_ptr<RunningProgram> program_;
};

TEST(ProgramsUnderAMovedClock, MidnightAYearAheadAndBackKeepTheLedgerAndShowTheDayTheClockSays) {
  if (std::string_view(TOKVANE_LIBFAKETIME).empty()) {
    GTEST_SKIP() << "libfaketime is not installed (scripts/install-deps --test installs it)";
  }
  setenv("TZ", "America/Los_Angeles", 1);
  tzset();
  const LocalCalendar losAngeles;
  TempDir dir;
  const UserFolders user{dir / "home", dir / "data", dir / "config"};
  const fs::path log = user.home / ".claude" / "projects" / "p" / "a.jsonl";
  // 96 days of usage, one reply a day, the last one an hour ago.
  const Date realNow = Date::now();
  std::string lines;
  for (int k = 95; k >= 0; --k) {
    lines +=
        testing::claudeLine("msg_day_" + std::to_string(k), {.session = "s" + std::to_string(k),
                                                             .timestamp = ISO8601::format(realNow - 3600 - k * day),
                                                             .model = "claude-sonnet-4-5",
                                                             .input = 1000,
                                                             .output = 100});
  }
  testing::writeFile(log, lines);
  const std::string today = dayKey(realNow - 3600, losAngeles);
  const SnapshotStore snapshots(user.data / "K7QX4TLM2B.app.tokvane");

  // 1. Across midnight: started at 23:59:45 of the day of the newest reply.
  const Date midnight = *losAngeles.startOfDay(*losAngeles.startOfDay(realNow - 3600) + 36 * 3600.0);
  std::vector<std::string> kept;
  {
    ClockedHeadless headless(user, dir / "midnight", midnight - 15 - Date::now());
    ASSERT_TRUE(waitFor([&] { return headless.publishes().size() >= 2; }, 30)) << headless.program().stop().describe();
    ASSERT_TRUE(headless.settled(2, 10));
    const auto before = snapshots.read();
    ASSERT_TRUE(before.has_value());
    EXPECT_LT(before->generatedAt, midnight);
    EXPECT_GT(before->costTodayUSD, 0) << "the newest reply's day is today";
    ASSERT_TRUE(waitFor(
        [&] {
          const auto times = headless.publishes();
          return !times.empty() && times.back() >= midnight;
        },
        40))
        << "no publish after midnight";
    const auto after = snapshots.read();
    ASSERT_TRUE(after.has_value());
    EXPECT_GE(after->generatedAt, midnight);
    EXPECT_LT(after->generatedAt, midnight + 60);
    EXPECT_EQ(after->costTodayUSD, 0) << "a new day, nothing used yet";
    ASSERT_EQ(after->dailyCost30.size(), 30u);
    EXPECT_GT(after->dailyCost30[28], 0) << "yesterday's usage";
    EXPECT_EQ(after->dailyCost30[29], 0);
    headless.program().stop();
    // The 90 days before the newest reply's day stay; the older ones went.
    kept = dailyRows(user.ledger());
    EXPECT_EQ(kept.size(), 91u);
    EXPECT_EQ(testing::LedgerQuery(user.ledger()).scalar("SELECT max(day) FROM daily"), today);
    EXPECT_EQ(testing::LedgerQuery(user.ledger()).scalar("SELECT min(day) FROM daily"), *dayKeyAdding(today, -90));
  }

  // 2. Started with the clock a year ahead: every day stays; the snapshot
  // shows the 30 days before that wrong day, which hold nothing.
  {
    ClockedHeadless headless(user, dir / "year-ahead", 365 * day);
    ASSERT_TRUE(headless.settled(2)) << headless.program().stop().describe();
    headless.program().stop();
    EXPECT_EQ(dailyRows(user.ledger()), kept);
    const auto snapshot = snapshots.read();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_GT(snapshot->generatedAt, realNow + 364 * day);
    EXPECT_EQ(snapshot->cost30dUSD, 0);
  }

  // 3. Back to the right clock: everything is there and shows again. Then,
  // while it runs, the clock jumps a year ahead and a tool logs a reply at
  // that wrong time: counted, and nothing is deleted for it.
  {
    ClockedHeadless headless(user, dir / "back", 0);
    ASSERT_TRUE(headless.settled(2)) << headless.program().stop().describe();
    EXPECT_EQ(dailyRows(user.ledger()), kept);
    const auto snapshot = snapshots.read();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_LT(std::abs(snapshot->generatedAt - Date::now()), 120);
    EXPECT_GT(snapshot->costTodayUSD, 0);
    EXPECT_GT(snapshot->cost30dUSD, 0);

    headless.move(365 * day);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    const Date wrongNow = Date::now() + 365 * day;
    testing::appendFile(log, testing::claudeLine("msg_wrong_clock", {.session = "s-wrong",
                                                                     .timestamp = ISO8601::format(wrongNow),
                                                                     .model = "claude-sonnet-4-5",
                                                                     .input = 1000,
                                                                     .output = 100}));
    const std::string wrongDay = dayKey(wrongNow, losAngeles);
    EXPECT_TRUE(waitFor(
        [&] {
          return testing::LedgerQuery(user.ledger())
                     .scalar("SELECT count(*) FROM daily WHERE day = '" + wrongDay + "'") == "1";
        },
        30));
    // Its outcome asked for a prune, which waits for the clock.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    headless.program().stop();
    std::vector<std::string> rows = dailyRows(user.ledger());
    std::erase_if(rows, [&](const std::string& row) { return row.find(wrongDay) != std::string::npos; });
    EXPECT_EQ(rows, kept);
  }

  // 4. And back once more: the real days are all there and show again.
  {
    ClockedHeadless headless(user, dir / "back-again", 0);
    ASSERT_TRUE(headless.settled(1)) << headless.program().stop().describe();
    headless.program().stop();
    std::vector<std::string> rows = dailyRows(user.ledger());
    EXPECT_EQ(rows.size(), kept.size() + 1);
    const auto snapshot = snapshots.read();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_GT(snapshot->cost30dUSD, 0);
  }
}

}  // namespace
}  // namespace tokvane
