/*
 * Tests for the Linux runtime and its settings store. MainLoop and LinuxEnv run posted work,
 * timers, background work and a watch on the zone file. JSONFileUserDefaults keeps settings in a
 * JSON file: it persists typed values, keeps the file private, sets a damaged file aside and
 * merges writes from several programs. A single bad value falls back on its own. The tests drive
 * the loop with runUntil(predicate, timeout). Under ASSERT_TRUE it waits for an expected event.
 * With a predicate that never holds, it gives an unwanted event a fixed window in which to show
 * up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TokvaneEngine/Settings/Preferences.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"
#include "platform/linux/LinuxEnv.hpp"
#include "tests/support/FileModes.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
namespace fs = std::filesystem;

TEST(MainLoop, RunsPostedWorkInOrderOnTheLoopThread) {
  MainLoop loop;
  std::vector<int> order;
  std::thread poster([&] {
    // The lambda copies i, while `order` is shared by reference. No lock is needed because the
    // posted work runs on the loop thread, not on the poster.
    for (int i = 0; i < 100; ++i) loop.post([&, i] { order.push_back(i); });
  });
  // Joining first queues all 100 items before the loop runs, so the test checks that the loop
  // keeps them in the order they were posted.
  poster.join();
  ASSERT_TRUE(loop.runUntil([&] { return order.size() == 100; }, 2s));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  // The loop thread is the test's own thread, the one that built the loop and called runUntil.
  EXPECT_TRUE(loop.isLoopThread());
}

TEST(LinuxEnv, TimersFireInDueOrderAndCancelledOnesNever) {
  LinuxEnv env;
  std::vector<std::string> fired;
  env.scheduleOnMain(0.06, [&] { fired.push_back("late"); });
  env.scheduleOnMain(0.02, [&] { fired.push_back("early"); });
  auto cancelled = env.scheduleOnMain(0.04, [&] { fired.push_back("cancelled"); });
  cancelled->cancel();
  // A negative or NaN delay runs at once. These two fill fired[0] and fired[1], in either order,
  // which is why only indexes 2 and 3 are checked.
  env.scheduleOnMain(-5, [&] { fired.push_back("negative runs at once"); });
  env.scheduleOnMain(std::nan(""), [&] { fired.push_back("nan runs at once"); });
  ASSERT_TRUE(env.mainLoop().runUntil([&] { return fired.size() == 4; }, 2s));
  EXPECT_EQ(fired[2], "early");
  EXPECT_EQ(fired[3], "late");
  // Eighty more milliseconds runs past the cancelled timer's 0.04 s due time, so a cancelled timer
  // that fired would raise the count to 5.
  env.mainLoop().runUntil([] { return false; }, 80ms);
  EXPECT_EQ(fired.size(), 4u);
}

// The system's zone is a file, usually a symbolic link into the zone
// database, that the tools replace: a new link renamed over it, a link made
// anew, a file written over it. Each is heard as a change of the zone on the
// watch's own thread, at once; a change of another file of the folder is
// not, and once the watch goes nothing more is heard.
TEST(LinuxEnv, TheClockWatchHearsTheZoneFileReplacedAndNothingElse) {
  TempDir dir;
  const fs::path zone = dir / "localtime";
  fs::create_symlink("/usr/share/zoneinfo/Etc/UTC", zone);
  // Given a path, the environment watches this temporary link instead of the system's zone file.
  LinuxEnv env(zone);
  std::mutex mutex;
  std::vector<ClockChange> heard;
  // The flag is OR-ed, so a single callback on the main thread makes it true for good.
  bool onMainThread = false;
  auto watch = env.watchClock([&](ClockChange change) {
    // Callbacks arrive on the watch's thread while the test reads `heard` from the main thread, so
    // both sides take the mutex.
    std::lock_guard lock(mutex);
    heard.push_back(change);
    onMainThread = onMainThread || env.isMainThread();
  });
  ASSERT_TRUE(watch);
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return heard.size();
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool heard;
  };
  // The cases run in order and each starts from the zone that the one before it left, so
  // reordering them changes what each one replaces.
  const Case cases[] = {
      {"a new link renamed over it",
       [&] {
         // The link is built under a temporary name and then renamed over the zone, so the zone
         // path never goes missing.
         fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", dir / ".#localtime");
         fs::rename(dir / ".#localtime", zone);
       },
       true},
      {"another file of the folder written", [&] { testing::writeFile(dir / "hostname", "box\n"); }, false},
      {"a link made anew",
       [&] {
         fs::remove(zone);
         fs::create_symlink("/usr/share/zoneinfo/Europe/Paris", zone);
       },
       true},
      {"a file written over it",
       [&] {
         // A regular file is renamed over the link, and then its contents are rewritten in place.
         // The case passes if either step raises the count.
         testing::writeFile(dir / "zone-copy", testing::readFile("/usr/share/zoneinfo/Etc/UTC"));
         fs::rename(dir / "zone-copy", zone);
         testing::writeFile(zone, testing::readFile("/usr/share/zoneinfo/Asia/Tokyo"));
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = count();
    c.change();
    if (c.heard) {
      // This waits up to 2 s for the count to grow past its value before the change. Only the last
      // entry is checked, so several events for one change are allowed.
      ASSERT_TRUE(env.mainLoop().runUntil([&] { return count() > before; }, 2s));
      std::lock_guard lock(mutex);
      EXPECT_EQ(heard.back(), ClockChange::zone);
    } else {
      // For the unrelated file, the loop runs 300 ms, and any event in that time fails the case.
      env.mainLoop().runUntil([] { return false; }, 300ms);
      EXPECT_EQ(count(), before);
    }
  }
  EXPECT_FALSE(onMainThread);

  // Dropping the handle ends the watch. A zone replaced afterwards must add nothing within the 300
  // ms window.
  watch.reset();
  const size_t before = count();
  fs::remove(zone);
  fs::create_symlink("/usr/share/zoneinfo/Etc/UTC", zone);
  env.mainLoop().runUntil([] { return false; }, 300ms);
  EXPECT_EQ(count(), before);
}

TEST(LinuxEnv, BackgroundWorkRunsOffTheMainThread) {
  LinuxEnv env;
  std::atomic<bool> offMain{false};
  bool back = false;
  // offMain is atomic because the worker thread writes it. `back` is a plain bool because
  // postToMain sets it on the main thread while runUntil runs.
  env.runInBackground([&] {
    offMain = !env.isMainThread();
    env.postToMain([&] { back = true; });
  });
  ASSERT_TRUE(env.mainLoop().runUntil([&] { return back; }, 2s));
  EXPECT_TRUE(offMain);
}

TEST(JSONFileUserDefaults, KeepsEveryTypeAcrossInstances) {
  TempDir dir;
  // The folder does not exist yet, so writing must create it.
  const auto file = dir / "app.tokvane" / "defaults.json";
  {
    // The inner block destroys the first instance before the file is opened again, so the reopened
    // values come only from disk.
    JSONFileUserDefaults defaults(file);
    defaults.registerDefaults({{"registered", true}});
    defaults.set("flag", true);
    defaults.set("number", 0.25);
    defaults.set("text", std::string("provider"));
    defaults.set("list", std::vector<std::string>{"grok", "claude"});
    defaults.set("map", std::map<std::string, std::string>{{"claude", "weekly"}});
    defaults.set("date", Date{812345678.5});
  }
  JSONFileUserDefaults reopened(file);
  EXPECT_TRUE(reopened.boolValue("flag"));
  EXPECT_DOUBLE_EQ(reopened.doubleValue("number"), 0.25);
  EXPECT_EQ(reopened.stringValue("text"), "provider");
  EXPECT_EQ(std::get<std::vector<std::string>>(*reopened.object("list")), (std::vector<std::string>{"grok", "claude"}));
  EXPECT_EQ((std::get<std::map<std::string, std::string>>(*reopened.object("map"))).at("claude"), "weekly");
  EXPECT_EQ(reopened.dateValue("date"), Date{812345678.5});
  // Registered defaults answer in memory only.
  EXPECT_FALSE(reopened.object("registered").has_value());
  EXPECT_EQ(testing::readFile(file).find("registered"), std::string::npos);
}

TEST(JSONFileUserDefaults, TheSettingsFileIsPrivateToTheUser) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  // A umask of 022 would leave a new file at 0644. The file must be 0600 whatever the umask is.
  const testing::UmaskScope umask(022);
  JSONFileUserDefaults defaults(file);
  defaults.set("flag", true);
  EXPECT_EQ(testing::fileMode(file), 0600);
}

TEST(JSONFileUserDefaults, ACorruptFileIsMovedAsideNotOverwritten) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  testing::writeFile(file, "{not json");
  std::vector<std::string> lines;
  // The second argument receives log lines, so the test can count and check them.
  JSONFileUserDefaults defaults(file, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_FALSE(defaults.object("anything"));
  ASSERT_EQ(lines.size(), 1u);
  // rfind(prefix, 0) == 0 is a starts-with check on the single log line.
  EXPECT_EQ(lines[0].rfind("Tokvane: reading the settings failed: ", 0), 0u);
  EXPECT_EQ(testing::readFile(dir / "defaults.json.corrupt"), "{not json");
  defaults.set("flag", false);
  // A later write makes a new defaults.json and leaves the set-aside copy as it was.
  EXPECT_EQ(testing::readFile(dir / "defaults.json.corrupt"), "{not json");
  EXPECT_FALSE(JSONFileUserDefaults(file).boolValue("flag"));
}

// Another program rewrote the file: reading it again takes what it holds
// now, entries of unknown shape included; a file that does not read whole
// changes nothing and is left where it is.
TEST(JSONFileUserDefaults, ReadAgainTakesAnotherProgramsWriteOrKeepsTheValuesOfADamagedOne) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  testing::writeFile(file, R"({"shareUsage": false, "machineName": "desk"})");
  std::vector<std::string> lines;
  JSONFileUserDefaults running(file, [&](std::string_view line) { lines.emplace_back(line); });
  // damage() checks the file without loading it and reports false for a file that reads whole.
  EXPECT_FALSE(JSONFileUserDefaults::damage(file));

  testing::writeFile(file, R"({"shareUsage": true, "machineName": "lab", "future": {"n": [1]}})");
  // reload() returns true and takes the new values. The following set keeps the unknown "future"
  // entry in the file.
  EXPECT_TRUE(running.reload());
  EXPECT_TRUE(running.boolValue("shareUsage"));
  EXPECT_EQ(running.stringValue("machineName"), "lab");
  running.set("tint", true);
  EXPECT_NE(testing::readFile(file).find(R"("future")"), std::string::npos);

  for (const char* damaged :
       {R"({"shareUsage": false, "machineName": )", R"({"shareUsage": false, "x": 1e999})", "[]"}) {
    SCOPED_TRACE(damaged);
    testing::writeFile(file, damaged);
    EXPECT_TRUE(JSONFileUserDefaults::damage(file));
    // Unlike damage found when the store is built, reload() keeps the old values and neither moves
    // nor rewrites the file.
    EXPECT_FALSE(running.reload());
    EXPECT_TRUE(running.boolValue("shareUsage"));
    EXPECT_EQ(testing::readFile(file), damaged);
    EXPECT_FALSE(std::filesystem::exists(dir / "defaults.json.corrupt"));
  }
  EXPECT_FALSE(lines.empty());
}

// Two programs on one file, each with the values it read at its start: a
// write hands on only the keys its program changed, so neither puts back
// what the other wrote or removed meanwhile, before it has read the file again.
TEST(JSONFileUserDefaults, AWriteKeepsWhatAnotherProgramWroteMeanwhile) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  testing::writeFile(file, R"({"warningThreshold": 0.25, "machineName": "desk", "future": {"n": [1]}})");
  // Both instances read the file at their start, and neither reads it again.
  JSONFileUserDefaults tray(file);
  JSONFileUserDefaults command(file);

  command.set("shareUsage", true);
  command.set("shareFolder", std::string("/srv/sync"));
  tray.set("limitAlertsEnabled", true);
  tray.remove("machineName");
  // Traced: command writes warningThreshold 0.3. Tray's later write leaves that key alone because
  // tray never changed it, so 0.3 survives. Likewise command never brings back machineName, which
  // tray removed.
  command.set("warningThreshold", 0.3);
  tray.set("criticalThreshold", 0.1);

  JSONFileUserDefaults after(file);
  EXPECT_TRUE(after.boolValue("shareUsage"));
  EXPECT_EQ(after.stringValue("shareFolder"), "/srv/sync");
  EXPECT_TRUE(after.boolValue("limitAlertsEnabled"));
  EXPECT_FALSE(after.stringValue("machineName"));
  EXPECT_DOUBLE_EQ(after.doubleValue("warningThreshold"), 0.3);
  EXPECT_DOUBLE_EQ(after.doubleValue("criticalThreshold"), 0.1);
  EXPECT_NE(testing::readFile(file).find(R"("future")"), std::string::npos);

  // Gone, the file is written whole from what the program holds.
  std::filesystem::remove(file);
  // With no file to merge into, tray writes everything it holds. That includes the
  // warningThreshold of 0.25 it read at its start, so command's 0.3 is lost.
  tray.set("dockIcon", false);
  JSONFileUserDefaults whole(file);
  EXPECT_TRUE(whole.boolValue("limitAlertsEnabled"));
  EXPECT_DOUBLE_EQ(whole.doubleValue("warningThreshold"), 0.25);
}

// Programs writing at once take turns: every key each one wrote is in the
// file, none written over by another's write that read the file before it,
// from the first write of a new file in a new folder on.
TEST(JSONFileUserDefaults, WritersAtOnceLoseNoKey) {
  TempDir dir;
  // The folder is missing, so the first writes race to create it too.
  const auto file = dir / "app.tokvane" / "defaults.json";
  constexpr int keys = 40;
  std::vector<std::thread> writers;
  // Each iteration copies the name, and each thread captures its own copy and its own instance.
  for (const std::string program : {"tray", "engine", "command"}) {
    writers.emplace_back([file, program] {
      JSONFileUserDefaults defaults(file);
      for (int k = 0; k < keys; ++k) defaults.set(program + std::to_string(k), true);
    });
  }
  for (auto& writer : writers) writer.join();
  JSONFileUserDefaults after(file);
  for (const std::string program : {"tray", "engine", "command"}) {
    // Three writers with 40 keys each must leave all 120 keys in the file.
    for (int k = 0; k < keys; ++k) EXPECT_TRUE(after.boolValue(program + std::to_string(k))) << program << k;
  }
}

// One value that cannot be read (a number beyond range) costs only itself:
// every other setting is kept, the bad one reads as its default, and the
// system log says which it was.
TEST(JSONFileUserDefaults, AValueThatCannotBeReadFallsBackAloneAndTheRestIsKept) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  // 1e309 overflows a double and fails only warningThreshold. The -1e999 inside the map fails the
  // whole menuBarWindows entry, not just its "codex" key.
  testing::writeFile(file, R"({"warningThreshold": 1e309, "tintEnabled": false,
    "providerOrder": ["grok", "claude"], "menuBarWindows": {"claude": "weekly", "codex": -1e999},
    "pinnedProvider" : "codex" })");
  std::vector<std::string> lines;
  JSONFileUserDefaults defaults(file, [&](std::string_view line) { lines.emplace_back(line); });
  // There is one log line per failed key, in file order, and no set-aside copy, because the file
  // as a whole still reads.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"Tokvane: reading the setting \"warningThreshold\" failed; using its default",
                                      "Tokvane: reading the setting \"menuBarWindows\" failed; using its default"}));
  EXPECT_FALSE(fs::exists(dir / "defaults.json.corrupt"));

  Preferences preferences(defaults);
  EXPECT_DOUBLE_EQ(preferences.warningThreshold(), 0.25);
  EXPECT_FALSE(preferences.tintEnabled());
  // The two providers read from the file come first, and the ones not listed are appended after
  // them.
  EXPECT_EQ(preferences.providerOrder(),
            (std::vector<ProviderID>{ProviderID::grok, ProviderID::claude, ProviderID::codex, ProviderID::cursor}));
  EXPECT_EQ(preferences.pinnedProvider(), ProviderID::codex);
  EXPECT_TRUE(preferences.menuBarWindows().empty());

  // The next write keeps what was read and drops what could not be.
  defaults.set("showDockIcon", true);
  const JSON written = JSON::parse(testing::readFile(file));
  // The failed key is dropped on the next write, and the keys that read well are written back
  // unchanged.
  EXPECT_FALSE(written.contains("warningThreshold"));
  EXPECT_EQ(written.at("tintEnabled"), false);
  EXPECT_EQ(written.at("pinnedProvider"), "codex");
}

TEST(JSONFileUserDefaults, AFileThatIsNoSoundObjectStillGoesAside) {
  // Each text holds an overflowing number but is also no sound object: a missing brace or comma,
  // an array, trailing text, a non-string key, an unclosed array. Each one is set aside whole with
  // one log line, unlike the per-value fallback.
  for (const char* text : {R"({"a": 1e309, "b": true)", R"({"a": 1e309 "b": true})", R"([1e309])",
                           R"({"a": 1e309} trailing)", R"({1e309: true})", R"({"a": [1e309, })"}) {
    SCOPED_TRACE(text);
    TempDir dir;
    const auto file = dir / "defaults.json";
    testing::writeFile(file, text);
    std::vector<std::string> lines;
    JSONFileUserDefaults defaults(file, [&](std::string_view line) { lines.emplace_back(line); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Tokvane: reading the settings failed: ", 0), 0u);
    EXPECT_EQ(testing::readFile(dir / "defaults.json.corrupt"), text);
  }
}

TEST(JSONFileUserDefaults, EntriesOfUnknownShapeAreKeptButReadAsMissing) {
  TempDir dir;
  const auto file = dir / "defaults.json";
  // A number sits where a string is expected, in the map and in the list.
  testing::writeFile(file, R"({"menuBarWindows": {"claude": 3}, "providerOrder": ["grok", 1]})");
  JSONFileUserDefaults defaults(file);
  EXPECT_FALSE(defaults.object("menuBarWindows"));
  EXPECT_FALSE(defaults.object("providerOrder"));
  defaults.set("tintEnabled", true);
  const auto text = testing::readFile(file);
  // The entries read as missing are still carried into the file on the next write.
  EXPECT_NE(text.find("\"claude\": 3"), std::string::npos);
  EXPECT_NE(text.find("tintEnabled"), std::string::npos);
}

TEST(UserDefaults, TypedReadersConvertLikeTheSettingsStoreDoes) {
  InMemoryUserDefaults defaults;
  defaults.set("yes", std::string("YES"));
  defaults.set("one", 1.0);
  defaults.set("text", std::string("abc"));
  defaults.set("numericText", std::string("0.5"));
  // Traced: "YES" and 1.0 read as true, a missing key as false, "abc" as 0 and "0.5" as 0.5. A
  // number gives no string.
  EXPECT_TRUE(defaults.boolValue("yes"));
  EXPECT_TRUE(defaults.boolValue("one"));
  EXPECT_FALSE(defaults.boolValue("missing"));
  EXPECT_DOUBLE_EQ(defaults.doubleValue("text"), 0);
  EXPECT_DOUBLE_EQ(defaults.doubleValue("numericText"), 0.5);
  EXPECT_FALSE(defaults.stringValue("one"));
  // writes() counts the four set calls. The reads add nothing.
  EXPECT_EQ(defaults.writes(), 4);
}

}  // namespace
}  // namespace tokvane
