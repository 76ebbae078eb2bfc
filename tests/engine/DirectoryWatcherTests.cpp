/*
 * Tests DirectoryWatcher in two layers: the static changedPaths, which turns one batch of file
 * events into the list of paths handed over, checked against a table of cases; and whole watchers
 * run on FakeEnv, whose streams and timers the tests fire by hand through lastStream()->onBatch
 * and advance. Received collects every list a handler is given. FlakyStreamEnv wraps the fake so
 * stream requests fail a set number of times, which drives the retry timer. The last test runs on
 * LinuxEnv over real inotify. A watcher makes no stream until start() is called.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "TokvaneEngine/Indexing/DirectoryWatcher.hpp"
#include "TokvaneEngine/Runtime/EnvWrapper.hpp"
#include "platform/linux/LinuxEnv.hpp"
#include "tests/engine/support/FakeEnv.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeEnv;
using ::testing::IsEmpty;
using testing::TempDir;

// kPlain holds only item flags, so its path is reported as given apart from trailing slashes;
// kMustScan, kUserDropped and kKernelDropped each turn an event into a rescan, which is reported
// as roots instead of its own path.
constexpr uint32_t kPlain = FileEventFlags::itemModified | FileEventFlags::itemIsFile;
constexpr uint32_t kNewFolder = FileEventFlags::itemCreated | FileEventFlags::itemIsDir;
constexpr uint32_t kMustScan = FileEventFlags::mustScanSubDirs;
constexpr uint32_t kUserDropped = FileEventFlags::userDropped;
constexpr uint32_t kKernelDropped = FileEventFlags::kernelDropped;

// One table row: the batch fed in and the exact list expected back, order included; name labels
// the row when it fails.
struct ChangedListCase {
  const char* name;
  std::vector<FileEvent> events;
  std::vector<std::string> expected;
};

// Order matters: a rescan that qualifies no root gives both roots in this order, and several rows
// rely on it.
const std::vector<std::string> kRoots = {"/u/.claude/projects", "/u/.grok/sessions"};

TEST(DirectoryWatcherChangedPaths, FollowsTheRulesForPlainAndRescanEvents) {
  const std::string& claude = kRoots[0];
  const std::string& grok = kRoots[1];
  // Roots match by whole path components, so "/u/.claude/projectsX" and "/u/.cla" are neither
  // inside nor above a root and fall back to every root; in the last row plain paths and roots are
  // deduplicated together in first-seen order, so grok, from its rescan, comes before claude.
  const std::vector<ChangedListCase> cases = {
      {"empty batch", {}, {}},
      {"plain paths once each, first-seen order",
       {{"/x/a.jsonl", kPlain}, {"/x/b.jsonl", kPlain}, {"/x/a.jsonl", kPlain}},
       {"/x/a.jsonl", "/x/b.jsonl"}},
      {"trailing slashes dropped", {{"/r/sub//", kPlain}}, {"/r/sub"}},
      {"the same folder with and without a slash is one path",
       {{"/r/sub/", kNewFolder}, {"/r/sub", kNewFolder}},
       {"/r/sub"}},
      {"the root folder alone stays", {{"/", kPlain}, {"//", kPlain}}, {"/"}},
      {"plain path under no root is delivered unchanged", {{"/elsewhere/x.txt", kPlain}}, {"/elsewhere/x.txt"}},
      {"item flags alone are plain", {{"/u/.claude/projects/p/new", kNewFolder}}, {"/u/.claude/projects/p/new"}},
      {"rescan of a root's parent folder gives that root", {{"/u/.claude", kMustScan}}, {claude}},
      {"rescan of a folder inside a root gives the root", {{"/u/.claude/projects/abc", kMustScan}}, {claude}},
      {"rescan of the root itself", {{"/u/.grok/sessions", kMustScan}}, {grok}},
      {"rescan of the root with a trailing slash", {{"/u/.grok/sessions/", kMustScan}}, {grok}},
      {"rescan of a folder above both roots gives both, in root order", {{"/u", kMustScan}}, {claude, grok}},
      {"rescan of an unrelated folder gives every root", {{"/tmp/other", kMustScan}}, {claude, grok}},
      {"rescan of / gives every root", {{"/", kMustScan}}, {claude, grok}},
      {"a sibling sharing the root's prefix qualifies no root", {{"/u/.claude/projectsX", kMustScan}}, {claude, grok}},
      {"a parent sharing a prefix qualifies no root", {{"/u/.cla", kMustScan}}, {claude, grok}},
      {"events lost on our side", {{"/u/.grok/sessions/2026", kUserDropped}}, {grok}},
      {"events lost in the kernel", {{"/u/.claude/projects", kKernelDropped}}, {claude}},
      {"rescan flags among item flags", {{"/u/.grok/sessions", kMustScan | kNewFolder}}, {grok}},
      {"plain paths and roots share one list without repeats",
       {{"/u/.grok/sessions/a.json", kPlain},
        {"/u/.grok/sessions", kMustScan},
        {"/u/.grok/sessions", kPlain},
        {"/u/.claude/projects/abc", kUserDropped},
        {"/u/.grok/sessions/a.json", kPlain}},
       {"/u/.grok/sessions/a.json", grok, claude}},
  };
  // EXPECT instead of ASSERT lets every row run, and each failure carries its row's name.
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryWatcher::changedPaths(c.events, kRoots), c.expected) << c.name;
  }
}

// With no roots a rescan has nothing to map to and adds nothing, while a plain path still passes
// through.
TEST(DirectoryWatcherChangedPaths, RescanWithoutRootsGivesNothing) {
  EXPECT_THAT(DirectoryWatcher::changedPaths({{"/u", kMustScan}}, {}), IsEmpty());
  EXPECT_THAT(DirectoryWatcher::changedPaths({{"/u/a", kPlain}}, {}), ElementsAre("/u/a"));
}

// Records what the watcher hands over.
struct Received {
  std::vector<std::vector<std::string>> lists;
  // The lambda captures this, so the Received must outlive the watcher holding the handler; each
  // test declares it before the watcher for that reason.
  DirectoryWatcher::ChangeHandler handler() {
    return [this](const std::vector<std::string>& paths) { lists.push_back(paths); };
  }
};

TEST(DirectoryWatcher, StartsOneStreamOverThePathsInOrder) {
  FakeEnv env;
  Received received;
  DirectoryWatcher watcher({"/u/.claude/projects", "/u/.codex/sessions"}, 2.0, received.handler(), env);
  EXPECT_FALSE(watcher.isWatching());
  EXPECT_EQ(env.streamsMade(), 0);

  watcher.start();
  // The second start while watching makes no second stream; the roots reach the stream in
  // constructor order.
  watcher.start();
  EXPECT_TRUE(watcher.isWatching());
  EXPECT_EQ(env.streamsMade(), 1);
  const auto stream = env.lastStream();
  EXPECT_THAT(stream->roots, ElementsAre("/u/.claude/projects", "/u/.codex/sessions"));
  EXPECT_DOUBLE_EQ(stream->latency, 2.0);
}

// An empty list means start neither watches nor asks the environment for a stream.
TEST(DirectoryWatcher, AnEmptyPathListNeverWatches) {
  FakeEnv env;
  Received received;
  DirectoryWatcher watcher({}, 2.0, received.handler(), env);
  watcher.start();
  EXPECT_FALSE(watcher.isWatching());
  EXPECT_EQ(env.streamsMade(), 0);
}

// An environment whose first `failures` stream requests fail, by turns
// returning none and throwing (as a system whose inotify instances or
// watches are used up); later requests go to the fake.
class FlakyStreamEnv final : public EnvWrapper {
 public:
  FlakyStreamEnv(Env& target, int failures) : EnvWrapper(target), failures_(failures) {}

  std::unique_ptr<FileEventStream> watchFiles(const std::vector<std::string>& roots, double latency,
                                              FileEventCallback onBatch, WatchDepth depth) override {
    // Failed requests count too; among the first failures_ requests, odd ones return null and even
    // ones throw, so with 3 failures: 1 null, 2 throws, 3 null, 4 succeeds.
    ++requests;
    if (requests <= failures_) {
      if (requests % 2 == 1) return nullptr;
      throw std::runtime_error("too many open files");
    }
    // The callback is passed on, so the fake's stream invokes the watcher's own batch handler.
    return EnvWrapper::watchFiles(roots, latency, std::move(onBatch), depth);
  }

  int requests = 0;

 private:
  int failures_;
};

// Without a stream the watcher must not go quiet for good: the indexer
// would never hear of a new log line again.
TEST(DirectoryWatcher, WithoutAStreamItSaysSoOnceAndLooksEvery10SecondsUntilOneCanBeMade) {
  FakeEnv fake;
  // Three failures: the first start gets null, the second start's request throws, the 10-s timer's
  // request gets null, and the 20-s timer's request succeeds.
  FlakyStreamEnv env(fake, 3);
  Received received;
  DirectoryWatcher watcher({"/u/.claude/projects", "/u/.codex/sessions"}, 2.0, received.handler(), env);
  watcher.start();
  watcher.start();  // tries again at once, and still fails
  EXPECT_FALSE(watcher.isWatching());
  EXPECT_EQ(env.requests, 2);
  // Two failed starts still produce a single log line.
  EXPECT_THAT(fake.logLines(), ElementsAre("Tokvane: cannot watch /u/.claude/projects, /u/.codex/sessions for "
                                           "changes (the system's file watches may be used up); looking every 10 s "
                                           "instead"));
  // Only one 10-s timer is pending although start ran twice.
  EXPECT_EQ(fake.pendingTimerDelays(), std::vector<double>{10.0});

  // 9.9 s is short of the delay, so nothing fires yet.
  fake.advance(9.9);
  EXPECT_THAT(received.lists, IsEmpty());
  // The third request fails too: every root counts as changed, and it
  // looks again later.
  fake.advance(0.1);
  EXPECT_FALSE(watcher.isWatching());
  const std::vector<std::string> roots = {"/u/.claude/projects", "/u/.codex/sessions"};
  EXPECT_THAT(received.lists, ElementsAre(roots));
  // The third failure logs nothing new.
  EXPECT_EQ(fake.logLines().size(), 1u);

  // The fourth is made; what changed meanwhile is handed over once more.
  fake.advance(10);
  EXPECT_TRUE(watcher.isWatching());
  EXPECT_THAT(received.lists, ElementsAre(roots, roots));
  EXPECT_EQ(fake.logLines().back(), "Tokvane: watching for changes again");
  // Once a stream exists no timer remains, so 120 more seconds bring no further requests or lists.
  fake.advance(120);
  EXPECT_EQ(env.requests, 4);
  EXPECT_EQ(received.lists.size(), 2u);
  EXPECT_EQ(fake.pendingTimers(), 0u);
}

TEST(DirectoryWatcher, DestroyedWhileLookingItLooksNoMore) {
  FakeEnv fake;
  // With 100 failures every request fails; destroying the watcher must cancel its pending timer,
  // or advance(300) would keep requesting and calling the handler.
  FlakyStreamEnv env(fake, 100);
  Received received;
  {
    DirectoryWatcher watcher({"/u/.claude/projects"}, 2.0, received.handler(), env);
    watcher.start();
  }
  fake.advance(300);
  EXPECT_EQ(env.requests, 1);
  EXPECT_THAT(received.lists, IsEmpty());
}

TEST(DirectoryWatcher, HandsOverOnlyNonEmptyLists) {
  FakeEnv env;
  Received received;
  DirectoryWatcher watcher({"/u/.claude/projects"}, 2.0, received.handler(), env);
  watcher.start();
  const auto stream = env.lastStream();

  // An empty batch calls the handler not at all, rather than with an empty list.
  stream->onBatch({});
  EXPECT_THAT(received.lists, IsEmpty());

  // Two events for the same file collapse to one path.
  stream->onBatch({{"/u/.claude/projects/p/a.jsonl", kPlain}, {"/u/.claude/projects/p/a.jsonl", kPlain}});
  ASSERT_EQ(received.lists.size(), 1u);
  EXPECT_THAT(received.lists[0], ElementsAre("/u/.claude/projects/p/a.jsonl"));
}

TEST(DirectoryWatcher, RootsAreCanonicalAndFixedAtTheFirstBatch) {
  TempDir dir;
  // The temp folder is canonicalized so expected paths compare equal to the watcher's resolved
  // roots.
  const fs::path real = fs::canonical(dir.path()) / "real";
  fs::create_directories(real);
  const fs::path link = fs::canonical(dir.path()) / "link";
  fs::create_directory_symlink(real, link);
  // "missing" does not exist, so this path cannot be canonicalized and is expected back unchanged.
  const fs::path missing = fs::canonical(dir.path()) / "missing" / ".." / "gone";

  FakeEnv env;
  Received received;
  // A link and a relative component resolve; a path that cannot be resolved
  // stays as given.
  DirectoryWatcher watcher({link / ".", missing}, 2.0, received.handler(), env);
  watcher.start();
  const auto stream = env.lastStream();
  // "/" lies above both roots, so this dropped-events batch gives both, in given order.
  stream->onBatch({{"/", kKernelDropped}});
  ASSERT_EQ(received.lists.size(), 1u);
  EXPECT_THAT(received.lists[0], ElementsAre(real.string(), missing.string()));

  // Moving the link elsewhere later changes nothing: the roots were fixed.
  fs::remove(link);
  fs::create_directories(dir.path() / "other");
  fs::create_directory_symlink(dir.path() / "other", link);
  // A rescan inside real maps to the root resolved before the link moved.
  stream->onBatch({{(real / "p").string(), kMustScan}});
  ASSERT_EQ(received.lists.size(), 2u);
  EXPECT_THAT(received.lists[1], ElementsAre(real.string()));
}

TEST(DirectoryWatcher, AFailingReceiverIsLoggedAndTheNextBatchStillArrives) {
  FakeEnv env;
  int calls = 0;
  DirectoryWatcher watcher(
      {"/u/.claude/projects"}, 2.0,
      [&](const std::vector<std::string>&) {
        // Throws on the first call only, so the second batch shows delivery continues after a
        // logged failure.
        if (++calls == 1) throw std::runtime_error("queue full");
      },
      env);
  watcher.start();
  const auto stream = env.lastStream();
  stream->onBatch({{"/u/.claude/projects/a.jsonl", kPlain}});
  stream->onBatch({{"/u/.claude/projects/b.jsonl", kPlain}});
  EXPECT_EQ(calls, 2);
  EXPECT_THAT(env.logLines(), ElementsAre("Tokvane: handling changed log files failed: queue full"));
}

TEST(DirectoryWatcher, DestroyingTheWatcherStopsItsStream) {
  FakeEnv env;
  Received received;
  // Held by unique_ptr so it can be destroyed mid-test and the stream checked afterwards.
  auto watcher =
      std::make_unique<DirectoryWatcher>(std::vector<fs::path>{"/u/.claude/projects"}, 2.0, received.handler(), env);
  watcher->start();
  const auto stream = env.lastStream();
  EXPECT_TRUE(stream->alive);
  watcher.reset();
  EXPECT_FALSE(stream->alive);
}

// The watcher over the real inotify stream: changes under a linked root
// arrive on the watcher's thread, by their canonical paths.
TEST(DirectoryWatcher, ReportsRealChangesOnItsOwnThread) {
  TempDir dir;
  const fs::path base = fs::canonical(dir.path());
  fs::create_directories(base / "real");
  fs::create_directory_symlink(base / "real", base / "link");

  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::vector<std::string>> lists;
  std::string threadName;
  LinuxEnv env;
  DirectoryWatcher watcher(
      {base / "link"}, 0.5,
      [&](const std::vector<std::string>& paths) {
        // 32 bytes is more than enough, since Linux thread names are at most 16 bytes with the
        // terminator.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(mutex);
        lists.push_back(paths);
        threadName = name;
        arrived.notify_all();
      },
      env);
  watcher.start();
  ASSERT_TRUE(watcher.isWatching());

  // Three writes within the 0.5-s latency are expected in one batch, a.jsonl once, named under
  // real though the watched root is the link.
  testing::writeFile(base / "real" / "a.jsonl", "{}\n");
  testing::appendFile(base / "real" / "a.jsonl", "{}\n");
  testing::writeFile(base / "real" / "b.jsonl", "{}\n");
  std::unique_lock lock(mutex);
  // The predicate covers a list already stored before waiting and spurious wakeups; five seconds
  // bounds a hang.
  ASSERT_TRUE(arrived.wait_for(lock, std::chrono::seconds(5), [&] { return !lists.empty(); }));
  EXPECT_THAT(lists[0], ElementsAre((base / "real" / "a.jsonl").string(), (base / "real" / "b.jsonl").string()));
  EXPECT_EQ(threadName, "app.tokvane.dir");
}

}  // namespace
}  // namespace tokvane
