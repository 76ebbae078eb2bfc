// Waybar on a headless sway, as a user of a tiling Wayland desktop runs it:
// its custom module on `tokvane status --format waybar --follow` (the block
// of waybar/config.jsonc, which the README shows) beside the tray program,
// all as an unprivileged user (sway refuses root) on a session bus of their
// own. waybar/observer.py reports what the tray item says and what the bar
// shows; the bar's text must be the item's, and follow each change of the
// limits within 2 s, its class (a background colour of waybar/style.css) with
// the item's tint; a text Waybar would read as markup must show as it is.
// Without the tray program, on a snapshot of the test's own, the bar's text
// and tooltip must show what Waybar reads as markup as it is.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/ProgramRun.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path fixtures = TOKVANE_SOURCE_DIR "/tests/desktop/waybar";
// The unprivileged user the session runs as, when the test runs as root.
constexpr uid_t sessionUser = 65534;

bool found(const char* program) {
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/", "/bin/"}) {
    if (access((std::string(folder) + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

void chownTree(const fs::path& root, uid_t user) {
  if (geteuid() != 0) return;
  ASSERT_EQ(::chown(root.c_str(), user, user), 0);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

class WaybarOnSway : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"sway", "waybar", "grim", "dbus-run-session", "setpriv"}) {
      if (!found(program)) GTEST_SKIP() << "needs " << program << " (scripts/install-deps --test)";
    }
    ::chmod(scratch.path().c_str(), 0755);
    fs::create_directories(home());
    fs::create_directories(runtime());
    fs::create_directories(bin());
    // The programs, where the session's user may run them (the build folder
    // may sit where it may not).
    for (const char* program : {"tokvane", "tokvane-tray", "tokvane-security"}) {
      fs::copy_file(fs::path(TOKVANE_BIN_DIR) / program, bin() / program);
    }
    // Onboarded, Codex pinned; Codex alone is present.
    testing::writeFile(home() / ".config/app.tokvane/defaults.json",
                       R"({"hasCompletedOnboarding": true, "pinnedProvider": "codex"})");
    writeLimits(40);
    if (!withTray_) writeSnapshot();
    chownTree(scratch.path(), sessionUser);
    ::chmod(runtime().c_str(), 0700);
    startSession();
  }

  void TearDown() override {
    session.reset();
    if (::testing::Test::HasFailure()) {
      for (const char* log : {"sway.log", "waybar.log", "tokvane.log"}) {
        std::printf("---- %s\n%s\n", log, testing::readFile(runtime() / log).c_str());
      }
    }
  }

  fs::path home() const { return scratch / "home"; }
  // The snapshot the tray program would write, for a bar without it: Codex's
  // window in the minute before its reset ("20% · <1m"), under a label with
  // what markup reads (a window's label may come from a provider's answer).
  void writeSnapshot() const {
    ProviderLimits codex;
    codex.windows = {
        LimitWindow("weekly", std::string(markedLabel), 0.8, 7 * 86400, Date::now() + 55, LimitSource::live())};
    SnapshotStore(home() / ".local/share" / std::string(SnapshotStore::appGroup))
        .write(Snapshot::make(UsageSummary::empty(), {{ProviderID::codex, codex}}, {ProviderID::codex}, Date::now(),
                              LocalCalendar()));
  }
  static constexpr std::string_view markedLabel = "Weekly · R&D <team>";
  fs::path runtime() const { return scratch / "runtime"; }
  fs::path bin() const { return scratch / "bin"; }

  // Codex's own log reading of its limits, now, resetting in `resetIn`
  // seconds when given: the tray program's watcher sees the file change and
  // reads it.
  void writeLimits(int usedPercent, std::optional<int> resetIn = std::nullopt) {
    const fs::path log = home() / ".codex/sessions/2026/01/01/rollout-limits.jsonl";
    const Date now = Date::now();
    std::optional<int64_t> resetsAt;
    if (resetIn) resetsAt = static_cast<int64_t>(now.unixSeconds()) + *resetIn;
    testing::appendFile(log, testing::codexLimitsLine(usedPercent, stamp(now), resetsAt));
    if (geteuid() == 0) {
      chownTree(home() / ".codex", sessionUser);
    }
  }

  // A moment as Codex stamps its lines, to the millisecond: a line stamped
  // to the whole second would read as older than limits the tray program
  // stored a moment before it was written, and be passed over as such.
  static std::string stamp(Date moment) {
    const std::string whole = ISO8601::format(moment);  // rounded toward the past
    const double fraction = moment.unixSeconds() - std::floor(moment.unixSeconds());
    char millis[16];
    std::snprintf(millis, sizeof millis, ".%03d", std::clamp(static_cast<int>(fraction * 1000), 0, 999));
    return whole.substr(0, whole.size() - 1) + millis + "Z";
  }

  void startSession() {
    std::vector<std::string> words;
    fs::path program = "/usr/bin/env";
    if (geteuid() == 0) {
      program = "/usr/bin/setpriv";
      words = {"--reuid=" + std::to_string(sessionUser), "--regid=" + std::to_string(sessionUser), "--clear-groups",
               "/usr/bin/env"};
    }
    words.insert(words.end(),
                 {"-i", "HOME=" + home().string(), "XDG_RUNTIME_DIR=" + runtime().string(),
                  "PATH=" + bin().string() + ":/usr/bin:/bin", "LC_ALL=C.UTF-8", "TZ=UTC", "dbus-run-session", "--",
                  "bash", (fixtures / "session.sh").string(), fixtures.string()});
    if (!withTray_) words.emplace_back("--without-tray");
    session = std::make_unique<testing::RunningProgram>(program, words, std::map<std::string, std::string>{}, true);
  }

  struct Shown {
    std::string tray;
    std::string bar;  // "<text> <class>"
    Clock::time_point trayChanged;
    Clock::time_point barChanged;
  };

  // Reads lines until the bar shows the tray item's text (and that text is
  // not `before`) with the class asked for.
  std::optional<Shown> until(const std::string& before, const std::string& barClass, Clock::duration wait) {
    const auto deadline = Clock::now() + wait;
    while (Clock::now() < deadline) {
      const auto line =
          session->nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!line) break;
      std::printf("%s\n", line->c_str());
      if (line->rfind("tray ", 0) == 0) {
        shown.tray = line->substr(5);
        shown.trayChanged = Clock::now();
      } else if (line->rfind("bar ", 0) == 0) {
        shown.bar = line->substr(4);
        shown.barChanged = Clock::now();
      }
      if (!shown.tray.empty() && shown.tray != before && shown.bar == shown.tray + " " + barClass) return shown;
    }
    return std::nullopt;
  }

  // Reads lines until the bar shows `bar` ("<text> <class>") with the
  // tooltip `tip`.
  bool untilBar(const std::string& bar, const std::string& tip, Clock::duration wait) {
    std::string tipShown;
    const auto deadline = Clock::now() + wait;
    while (!(shown.bar == bar && tipShown == tip) && Clock::now() < deadline) {
      const auto line =
          session->nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!line) break;
      std::printf("%s\n", line->c_str());
      if (line->rfind("bar ", 0) == 0) shown.bar = line->substr(4);
      if (line->rfind("tip ", 0) == 0) tipShown = line->substr(4);
    }
    return shown.bar == bar && tipShown == tip;
  }

  bool withTray_ = true;
  testing::TempDir scratch;
  std::unique_ptr<testing::RunningProgram> session;
  Shown shown;
};

// Waybar alone, on a snapshot the test wrote.
class WaybarWithoutTheTrayProgram : public WaybarOnSway {
 protected:
  WaybarWithoutTheTrayProgram() { withTray_ = false; }
};

TEST_F(WaybarOnSway, TheBarShowsTheTrayItemsTextAndFollowsEachLimitsChange) {
  // The start: Codex's window as its log said (60% left), or "—" while the
  // tray program's first fetch, which finds no Codex login, has the last
  // word; either way the bar shows what the item shows.
  const auto first = until("", "normal", std::chrono::seconds(60));
  ASSERT_TRUE(first.has_value()) << "the bar never showed the tray item's text";
  // The tray program watches the logs from before its first reading: they
  // may change now.

  struct Step {
    int used;
    std::optional<int> resetIn;
    const char* text;
    const char* barClass;
  };
  // The last: the minute before a reset, whose "<1m" is no markup as it is.
  const Step steps[] = {
      {80, std::nullopt, "20%", "low"},
      {95, std::nullopt, "5%", "critical"},
      {30, std::nullopt, "70%", "normal"},
      {80, 50, "20% · <1m", "low"},
  };
  std::string before = first->tray;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.text);
    writeLimits(step.used, step.resetIn);
    const auto changed = until(before, step.barClass, std::chrono::seconds(20));
    ASSERT_TRUE(changed.has_value()) << "the bar did not follow the tray item to " << step.text;
    EXPECT_EQ(changed->tray, step.text);
    const auto lag = std::chrono::duration_cast<std::chrono::milliseconds>(changed->barChanged - changed->trayChanged);
    std::printf("the bar showed %s %lld ms after the tray item\n", step.text, static_cast<long long>(lag.count()));
    EXPECT_LE(lag, std::chrono::seconds(2));
    before = changed->tray;
  }
  // Waybar parsed every text it was given (GTK logs one it cannot parse).
  const std::string waybarLog = testing::readFile(runtime() / "waybar.log");
  EXPECT_EQ(waybarLog.find("markup"), std::string::npos) << waybarLog;
}

// What Waybar takes for markup shows as it is: the text's "<" and the
// tooltip's "&" and "<" (GTK gives the first tooltip a label had as its
// description, and none when that did not parse).
TEST_F(WaybarWithoutTheTrayProgram, TheBarShowsWhatWaybarReadsAsMarkupAsItIs) {
  EXPECT_TRUE(untilBar("20% · <1m low", "Codex · " + std::string(markedLabel) + " 20% left · resets in <1m",
                       std::chrono::seconds(40)))
      << "the bar shows " << shown.bar;
  const std::string waybarLog = testing::readFile(runtime() / "waybar.log");
  EXPECT_EQ(waybarLog.find("markup"), std::string::npos) << waybarLog;
}

}  // namespace
}  // namespace tokvane
