// The command line as a user runs it: the built programs, started with an
// environment of the test's own (no display, no session bus), their output
// read back as a script would, JSON and CSV by Python's own modules.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"
#include "TokvaneCore/Machines/OwnFileRecord.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"
#include "TokvaneEngine/Model/LedgerOpening.hpp"
#include "tests/support/LedgerQuery.hpp"
#include "tests/support/LogLines.hpp"
#include "tests/support/ProgramRun.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::TempDir;

const fs::path binDir = TOKVANE_BIN_DIR;
const fs::path tokvane = binDir / "tokvane";

class CommandLine : public ::testing::Test {
 protected:
  TempDir home;

  fs::path dataHome() const { return home / "data"; }
  fs::path ledger() const { return ledgerFile(dataHome()); }
  fs::path snapshotFolder() const { return dataHome() / std::string(SnapshotStore::appGroup); }
  fs::path settingsFile() const { return home / "config" / "app.tokvane" / "defaults.json"; }

  // The user's environment without a desktop: no display, no session bus.
  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> environment = {
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", dataHome().string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"LC_ALL", "C.UTF-8"},
        {"PATH", "/usr/bin:/bin"},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home / "no-bus").string()},
    };
    if (const char* tz = std::getenv("TZ")) environment["TZ"] = tz;
    return environment;
  }

  ProgramRun run(const std::vector<std::string>& arguments) const {
    return testing::runProgram(tokvane, arguments, environment());
  }

  // Python reads the text on its standard input with `script` and prints
  // what the test compares.
  static std::string python(const std::string& script, const std::string& input) {
    const ProgramRun run = testing::runProgram("/usr/bin/python3", {"-c", script}, {{"LC_ALL", "C.UTF-8"}}, input);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    return run.out;
  }
};

// A double as Python's struct.pack('<d', x).hex() writes it: the same
// number reads back to the same bytes, whatever text carried it.
std::string bytesOf(double value) {
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  std::string text;
  char pair[3];
  for (const unsigned char byte : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST_F(CommandLine, EveryProgramAnswersHelpAndVersionWithoutADisplay) {
  for (const std::string program : {TOKVANE_PROGRAMS}) {
    for (const std::string option : {"--help", "-h", "--version"}) {
      SCOPED_TRACE(::testing::Message() << program << ' ' << option);
      const ProgramRun run = testing::runProgram(binDir / program, {option}, environment());
      EXPECT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(run.err, "");
      if (option == "--version") {
        EXPECT_EQ(run.out, program + " " + TOKVANE_VERSION + "\n");
      } else {
        EXPECT_EQ(run.out.rfind("usage: " + program, 0), 0U) << run.out;
      }
    }
  }
  for (const std::string topic : {"report", "status", "open", "refresh", "help"}) {
    SCOPED_TRACE(topic);
    const ProgramRun asked = run({"help", topic});
    EXPECT_EQ(asked.exitStatus, 0);
    EXPECT_EQ(asked.out.rfind("usage: tokvane " + topic, 0), 0U) << asked.out;
    EXPECT_EQ(run({topic, "--help"}).out, asked.out);
  }
}

TEST_F(CommandLine, ABadCommandLineFailsWithOneLineAndStatusTwo) {
  struct Case {
    std::vector<std::string> arguments;
    std::string error;
  };
  const Case cases[] = {
      {{"frob"}, "tokvane: unknown command 'frob' (see tokvane --help)\n"},
      {{"report", "--since", "2025-02-30"},
       "tokvane: report: --since: '2025-02-30' is not a day (YYYY-MM-DD, or Nd for the last N days)\n"},
      {{"report", "--since", "2025-03-02", "--until", "2025-03-01"},
       "tokvane: report: --since 2025-03-02 is after --until 2025-03-01\n"},
      {{"report", "--since", "999999d", "--format", "json"},
       "tokvane: report: --since 999999d falls outside the days a date can name (0001-01-01 to 9999-12-31)\n"},
      {{"report", "machines", "--until", "999999d"},
       "tokvane: report: --until 999999d falls outside the days a date can name (0001-01-01 to 9999-12-31)\n"},
      {{"status", "--format", "polybar"},
       "tokvane: status: --format: 'polybar' is not one of plain, waybar, i3blocks, json\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const ProgramRun failed = run(c.arguments);
    EXPECT_EQ(failed.exitStatus, 2);
    EXPECT_EQ(failed.err, c.error);
    EXPECT_EQ(failed.out, "");
  }
  // Nothing was created by a refused command line.
  EXPECT_FALSE(fs::exists(ledger()));
}

// A ledger over the last 40 days: three tools, priced and unpriced models,
// a reported cost, and a model name CSV must quote.
class ReportOfALedger : public CommandLine {
 protected:
  // The test's one moment: the ledger's events, the popover's figures and
  // the days each report is asked for all count from it, so that a test
  // that runs across a midnight compares the same days.
  const Date now{std::floor(Date::now().secondsSinceReferenceDate)};

  // The arguments, then the popover's 30 days up to the day of `now`.
  std::vector<std::string> overThePopoversDays(std::vector<std::string> arguments) const {
    const SummaryWindow window = SummaryWindow::lastDays(30, now, LocalCalendar());
    arguments.insert(arguments.end(), {"--since", window.firstKey, "--until", window.lastKey});
    return arguments;
  }

  void SetUp() override {
    fs::create_directories(ledger().parent_path());
    UsageStore store(ledger());
    std::vector<UsageEvent> events;
    const struct {
      ProviderID provider;
      const char* model;
      std::optional<double> reported;
    } models[] = {
        {ProviderID::claude, "claude-sonnet-4-5", std::nullopt},
        {ProviderID::claude, "claude-opus-4-1", std::nullopt},
        {ProviderID::codex, "gpt-5", std::nullopt},
        {ProviderID::grok, "grok-4", std::nullopt},
        {ProviderID::grok, "grok \"next\", preview", 0.0375},
        {ProviderID::claude, "a-model-nobody-prices", std::nullopt},
    };
    int key = 0;
    for (int daysBack = 0; daysBack < 40; daysBack += 3) {
      for (std::size_t m = 0; m < std::size(models); ++m) {
        if ((daysBack + static_cast<int>(m)) % 4 == 0) continue;
        UsageEvent event;
        event.provider = models[m].provider;
        event.model = models[m].model;
        event.sessionID = "s" + std::to_string(daysBack % 7) + std::string(rawValue(event.provider));
        event.dedupKey = "k" + std::to_string(++key);
        event.timestamp = now - daysBack * 86400.0;
        event.tokens = TokenCounts{1000 + key * 37, 20000 + key * 101, 300 + key, key, 700 + key * 13, key % 5};
        event.reportedCostUSD = models[m].reported;
        events.push_back(event);
      }
    }
    store.ingest(events, LocalCalendar());
  }

  UsageSummary popover() {
    UsageStore store(ledger());
    return store.summary(30, now, LocalCalendar(), PriceTable::bundled());
  }
};

TEST_F(ReportOfALedger, JSONAndCSVReadBackByPythonAreThePopoversNumbers) {
  const UsageSummary summary = popover();
  ASSERT_GE(summary.models.size(), 5U);
  std::string expected;
  for (const auto& model : summary.models) {
    const TokenCounts& t = model.tokens;
    expected += std::string(rawValue(model.provider)) + "|" + model.model + "|" + std::to_string(t.uncachedInput) +
                "|" + std::to_string(t.cacheRead) + "|" + std::to_string(t.cacheWrite5m) + "|" +
                std::to_string(t.cacheWrite1h) + "|" + std::to_string(t.output) + "|" + std::to_string(t.reasoning) +
                "|" + std::to_string(t.processed()) + "|" + (model.costUSD ? bytesOf(*model.costUSD) : "none") + "|" +
                (model.approximate ? "True" : "False") + "\n";
  }
  const std::string total = bytesOf(summary.totalCostUSD) + "|" + std::to_string(summary.tokens.processed()) + "\n";

  const ProgramRun json = run(overThePopoversDays({"report", "models", "--format", "json"}));
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(python(R"(
import json, struct, sys
doc = json.load(sys.stdin)
assert doc["version"] == 1 and doc["report"] == "models", doc
hexed = lambda x: "none" if x is None else struct.pack("<d", x).hex()
for r in doc["rows"]:
    print("|".join([r["provider"], r["model"]] + [str(r[k]) for k in ("uncachedInput", "cacheRead", "cacheWrite5m",
          "cacheWrite1h", "output", "reasoning", "totalTokens")] + [hexed(r["costUSD"]), str(r["approximate"])]))
print(hexed(doc["total"]["costUSD"]) + "|" + str(doc["total"]["totalTokens"]))
)",
                   json.out),
            expected + total);

  const ProgramRun csv = run(overThePopoversDays({"report", "models", "--format=csv"}));
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  EXPECT_EQ(python(R"(
import csv, io, struct, sys
rows = list(csv.DictReader(io.TextIOWrapper(sys.stdin.buffer, newline="")))
hexed = lambda x: "none" if x == "" else struct.pack("<d", float(x)).hex()
for r in rows:
    print("|".join([r["provider"], r["model"]] + [r[k] for k in ("uncachedInput", "cacheRead", "cacheWrite5m",
          "cacheWrite1h", "output", "reasoning", "totalTokens")] + [hexed(r["costUSD"]), r["approximate"].title()]))
)",
                   csv.out),
            expected);
}

// Each day's rows add up to the popover's day (Stats tab) and the range's
// total to its total.
TEST_F(ReportOfALedger, DailyRowsAddUpToThePopoversDays) {
  const UsageSummary summary = popover();
  std::string expected;
  for (auto day = summary.perDay.rbegin(); day != summary.perDay.rend(); ++day) {
    expected += dayKey(day->day, LocalCalendar()) + " " + std::to_string(day->tokens) + "\n";
  }
  const ProgramRun json = run(overThePopoversDays({"report", "daily", "--format", "json"}));
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_EQ(python(R"(
import json, sys
doc = json.load(sys.stdin)
days = {}
for r in doc["rows"]:
    days[r["day"]] = days.get(r["day"], 0) + r["totalTokens"]
for day in sorted(days):
    print(day, days[day])
)",
                   json.out),
            expected);
  EXPECT_EQ(python("import json, struct, sys; print(struct.pack('<d', json.load(sys.stdin)['total']['costUSD']).hex())",
                   json.out),
            bytesOf(summary.totalCostUSD) + "\n");
}

TEST_F(ReportOfALedger, TheTableIsPlainOffATerminalAndSumsUp) {
  const ProgramRun table = run({"report", "monthly", "--provider", "codex"});
  ASSERT_EQ(table.exitStatus, 0) << table.err;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  const auto lines = linesOf(table.out);
  ASSERT_GE(lines.size(), 3U);
  EXPECT_EQ(lines.front().rfind("Month    Provider  Model", 0), 0U) << lines.front();
  EXPECT_EQ(lines.back().rfind("Total", 0), 0U) << lines.back();
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i].find("  Codex     gpt-5  "), std::string::npos);
}

// On a terminal (a pseudo-terminal that `script` gives it) the table is in
// colour, unless NO_COLOR is set or the terminal has none; piped, never.
TEST_F(ReportOfALedger, ColourOnlyOnATerminalThatWantsIt) {
  struct Case {
    const char* name;
    bool terminal;
    std::map<std::string, std::string> environment;
    bool colour;
  };
  const Case cases[] = {
      {"a terminal", true, {{"TERM", "xterm"}}, true},
      {"NO_COLOR set", true, {{"TERM", "xterm"}, {"NO_COLOR", "1"}}, false},
      {"NO_COLOR empty", true, {{"TERM", "xterm"}, {"NO_COLOR", ""}}, true},
      {"a dumb terminal", true, {{"TERM", "dumb"}}, false},
      {"a pipe", false, {{"TERM", "xterm"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto env = environment();
    env.insert(c.environment.begin(), c.environment.end());
    const ProgramRun table =
        c.terminal
            ? testing::runProgram("/usr/bin/script", {"-qec", tokvane.string() + " report models", "/dev/null"}, env)
            : testing::runProgram(tokvane, {"report", "models"}, env);
    EXPECT_EQ(table.exitStatus, 0) << table.err;
    EXPECT_NE(table.out.find("Total"), std::string::npos);
    EXPECT_EQ(table.out.find("\x1b[1m") != std::string::npos, c.colour) << table.out;
  }
}

// The ledger above, shared with the user's other machines through a folder
// the settings name: a desk machine with logs of its own, one stale for a
// fortnight, one reading this machine's logs, a copy of this machine's file
// under another name, one written by a newer Tokvane, and a conflict copy.
class ReportOfMachines : public ReportOfALedger {
 protected:
  const std::string thisID = std::string(32, 'a');

  fs::path folder() const { return home / "Sync"; }

  void SetUp() override {
    ReportOfALedger::SetUp();
    share(true, "");
    const LocalCalendar calendar;
    const auto file = [&](char id, const std::string& name, Date madeAt, const std::vector<std::string>& keys) {
      MachineFile machine;
      machine.machineID = std::string(32, id);
      machine.name = name;
      machine.madeAt = madeAt;
      machine.fingerprint = KeyFingerprint::of(keys);
      for (int back = 0; back < 40; back += 4) {
        const std::string day = dayKey(now - back * 86400.0, calendar);
        machine.rows.daily.push_back({ProviderID::claude, "claude-sonnet-4-5", day,
                                      TokenCounts{1000L * (id - 'a'), 5000, 0, 0, 300, 0}, std::nullopt});
        machine.rows.daily.push_back(
            {ProviderID::codex, "gpt-5", day, TokenCounts{700, 0, 0, 0, 70L * (id - 'a'), 0}, std::nullopt});
        machine.rows.sessions.push_back({ProviderID::claude, day, 2});
      }
      return machine;
    };
    std::vector<std::string> ownKeys;
    {
      UsageStore store(ledger());
      ownKeys = store.newestKeys(KeyFingerprint::keysSampled);
    }
    write(MachineFolder::fileName(std::string(32, 'd')), file('d', "desk", now - 180, {"desk-1", "desk-2"}).encoded());
    write(MachineFolder::fileName(std::string(32, 'e')),
          file('e', "old box", now - 14 * 86400.0, {"old-1", "old-2"}).encoded());
    write(MachineFolder::fileName(std::string(32, 'f')), file('f', "twin", now - 60, ownKeys).encoded());
    write("copied.tokvane-machine", file('a', "laptop", now - 600, {"copy-1"}).encoded());
    std::string newer = file('b', "future", now, {"b-1"}).encoded();
    newer.replace(newer.find(" 1 "), 3, " 2 ");
    write(MachineFolder::fileName(std::string(32, 'b')), newer);
    write(std::string(32, 'c') + ".sync-conflict-20250101-000000-ABCDEFG.tokvane-machine",
          file('c', "conflict", now, {"c-1"}).encoded());
  }

  void write(const std::string& name, const std::string& bytes) const { testing::writeFile(folder() / name, bytes); }

  // The settings: sharing on or off through folder(), this machine's id and
  // name, and the popover's choice when given.
  void share(bool on, const std::string& scope) const {
    JSON settings = {
        {"shareUsage", on}, {"shareFolder", folder().string()}, {"machineName", "laptop"}, {"machineID", thisID}};
    if (!scope.empty()) settings["machineScope"] = scope;
    testing::writeFile(settingsFile(), settings.dump());
  }

  // What the popover shows of every machine over its 30 days, as the
  // program makes it: the folder read, the machines assessed, and their
  // rows summed with this machine's.
  struct Popover {
    MachineRoster roster;
    MachineUsage usage;
  };
  Popover everyMachine() {
    UsageStore store(ledger());
    const LocalCalendar calendar;
    const SummaryWindow window = SummaryWindow::lastDays(30, now, calendar);
    Popover popover;
    popover.roster =
        MachineUsage::readRoster(store, folder(), thisID, "laptop",
                                 OwnFileRecord::read(OwnFileRecord::in(ledger().parent_path())), now, calendar);
    popover.usage =
        MachineUsage::make(store.rows(window.firstKey, window.lastKey), popover.roster, window, PriceTable::bundled());
    return popover;
  }
};

TEST_F(ReportOfMachines, TheMachinesReportListsEachMachineWithThePopoversFigures) {
  const Popover popover = everyMachine();
  ASSERT_EQ(popover.usage.countedMachines(), 3);
  std::string expected;
  for (const MachineRoster::Machine& machine : popover.roster.machines) {
    std::string figures = "none|none";
    for (const MachineUsage::Total& total : popover.usage.totals) {
      if (total.fileName == machine.fileName) figures = std::to_string(total.tokens) + "|" + bytesOf(total.costUSD);
    }
    expected += (machine.name.empty() ? machine.fileName : machine.name) + "|" + machine.standingText() + "|" +
                (machine.isCounted() ? "True" : "False") + "|" + figures + "\n";
  }
  expected += std::to_string(popover.usage.allMachines.tokens.processed()) + "|" +
              bytesOf(popover.usage.allMachines.totalCostUSD) + "|3\n";

  const ProgramRun json = run(overThePopoversDays({"report", "machines", "--format", "json"}));
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(python(R"(
import json, struct, sys
doc = json.load(sys.stdin)
assert doc["version"] == 1 and doc["report"] == "machines" and doc["sharing"] and doc["folderFound"], doc
hexed = lambda x: "none" if x is None else struct.pack("<d", x).hex()
for m in doc["machines"]:
    print("|".join([m["name"] or m["file"], m["statusText"], str(m["counted"]),
                    "none" if m["totalTokens"] is None else str(m["totalTokens"]), hexed(m["costUSD"])]))
t = doc["total"]
print("%d|%s|%d" % (t["totalTokens"], hexed(t["costUSD"]), t["machines"]))
)",
                   json.out),
            expected);
  // The same read back from CSV, with each machine's status key.
  const ProgramRun csv = run({"report", "machines", "--format=csv"});
  ASSERT_EQ(csv.exitStatus, 0) << csv.err;
  EXPECT_EQ(python(R"(
import csv, io, sys
for r in csv.DictReader(io.TextIOWrapper(sys.stdin.buffer, newline="")):
    print(r["name"] or r["file"], r["status"], r["updated"] != "")
)",
                   csv.out),
            "laptop thisMachine False\ndesk counted True\nold box stale True\nlaptop copyOfThis True\n"
            "twin sameLogsAsThis True\n" +
                MachineFolder::fileName(std::string(32, 'b')) + " refused False\n");
}

// A file under this machine's own name is its own while it holds the time
// of the last write recorded beside the ledger, which the engine keeps; an
// older copy restored into the folder is listed as a copy, as the Machines
// page lists it, and so is one another machine wrote under this id.
TEST_F(ReportOfMachines, AFileUnderThisMachinesNameIsItsOwnOnlyAsRecorded) {
  const Date now{std::floor(Date::now().secondsSinceReferenceDate)};
  MachineFile own;
  own.machineID = thisID;
  own.name = "laptop";
  own.madeAt = now - 3600;
  write(MachineFolder::fileName(thisID), own.encoded());
  const struct {
    const char* what;
    std::optional<Date> recorded;
    int copies;  // rows listed as a copy of this machine's file
  } cases[] = {
      {"nothing recorded", std::nullopt, 1},
      {"recorded as written", now - 3600, 1},
      {"an older copy restored", now - 60, 2},
      {"written by another machine later", now - 7200, 2},
  };
  for (const auto& c : cases) {
    const fs::path record = OwnFileRecord::in(ledger().parent_path());
    fs::remove(record);
    if (c.recorded) OwnFileRecord::write(record, {thisID, *c.recorded});
    const ProgramRun csv = run({"report", "machines", "--format=csv"});
    ASSERT_EQ(csv.exitStatus, 0) << csv.err;
    EXPECT_EQ(python(R"(
import csv, io, sys
rows = list(csv.DictReader(io.TextIOWrapper(sys.stdin.buffer, newline="")))
print(sum(r["status"] == "copyOfThis" for r in rows))
)",
                     csv.out),
              std::to_string(c.copies) + "\n")
        << c.what;
    // The roster the engine makes of the same folder says the same.
    int copies = 0;
    for (const auto& machine : everyMachine().roster.machines) {
      if (machine.standing == MachineRoster::Standing::copyOfThis) ++copies;
    }
    EXPECT_EQ(copies, c.copies) << c.what;
  }
}

TEST_F(ReportOfMachines, EveryMachinesRowsAreThePopoversAllMachines) {
  const UsageSummary all = everyMachine().usage.allMachines;
  std::string models;
  for (const auto& model : all.models) {
    models += std::string(rawValue(model.provider)) + "|" + model.model + "|" +
              std::to_string(model.tokens.processed()) + "|" + (model.costUSD ? bytesOf(*model.costUSD) : "none") +
              "\n";
  }
  models += bytesOf(all.totalCostUSD) + "|" + std::to_string(all.tokens.processed()) + "|3\n";
  const ProgramRun json = run(overThePopoversDays({"report", "models", "--machines", "all", "--format", "json"}));
  ASSERT_EQ(json.exitStatus, 0) << json.err;
  EXPECT_EQ(python(R"(
import json, struct, sys
doc = json.load(sys.stdin)
assert doc["machines"] == "all", doc
hexed = lambda x: "none" if x is None else struct.pack("<d", x).hex()
for r in doc["rows"]:
    print("|".join([r["provider"], r["model"], str(r["totalTokens"]), hexed(r["costUSD"])]))
print(hexed(doc["total"]["costUSD"]) + "|" + str(doc["total"]["totalTokens"]) + "|" + str(doc["countedMachines"]))
)",
                   json.out),
            models);

  // Day by day, as the Stats tab shows every machine's days.
  std::string days;
  for (auto day = all.perDay.rbegin(); day != all.perDay.rend(); ++day) {
    days += dayKey(day->day, LocalCalendar()) + " " + std::to_string(day->tokens) + " " +
            std::to_string(day->sessions) + "\n";
  }
  const ProgramRun daily = run(overThePopoversDays({"report", "daily", "--machines=all", "--format", "csv"}));
  ASSERT_EQ(daily.exitStatus, 0) << daily.err;
  const ProgramRun sessions = run(overThePopoversDays({"report", "sessions", "--machines=all", "--format", "csv"}));
  ASSERT_EQ(sessions.exitStatus, 0) << sessions.err;
  EXPECT_EQ(python(R"(
import csv, io, sys
text = sys.stdin.read().split("\f")
tokens, sessions = {}, {}
for r in csv.DictReader(io.StringIO(text[0], newline="")):
    tokens[r["day"]] = tokens.get(r["day"], 0) + int(r["totalTokens"])
for r in csv.DictReader(io.StringIO(text[1], newline="")):
    sessions[r["day"]] = sessions.get(r["day"], 0) + int(r["sessions"])
for day in sorted(set(tokens) | set(sessions)):
    print(day, tokens.get(day, 0), sessions.get(day, 0))
)",
                   daily.out + "\f" + sessions.out),
            days);
}

// Whose rows a report counts: as asked, else the popover's choice while
// sharing is on, else this machine's; every machine asked while sharing is
// off is refused in one line, and nothing is written anywhere.
TEST_F(ReportOfMachines, WhoseRowsAsAskedOrAsTheSettingsSay) {
  struct Case {
    const char* name;
    bool sharing;
    std::string scope;  // the popover's choice in the settings
    std::vector<std::string> option;
    std::string machines;  // the JSON's "machines", or the error
  };
  const Case cases[] = {
      {"sharing, no choice made", true, "", {}, "all 3"},
      {"sharing, every machine chosen", true, "all", {}, "all 3"},
      {"sharing, this machine chosen", true, "this", {}, "this"},
      {"asked for this machine", true, "all", {"--machines", "this"}, "this"},
      {"asked for every machine", true, "this", {"--machines", "all"}, "all 3"},
      {"not sharing", false, "all", {}, "this"},
      {"not sharing, every machine asked", false, "", {"--machines", "all"}, "error"},
  };
  const std::string folderBefore = testing::readFile(folder() / MachineFolder::fileName(std::string(32, 'd')));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    share(c.sharing, c.scope);
    const std::string settingsBefore = testing::readFile(settingsFile());
    std::vector<std::string> arguments = {"report", "--format", "json"};
    arguments.insert(arguments.end(), c.option.begin(), c.option.end());
    const ProgramRun report = run(arguments);
    if (c.machines == "error") {
      EXPECT_EQ(report.exitStatus, 1);
      EXPECT_EQ(report.out, "");
      EXPECT_EQ(report.err.rfind("tokvane: report: --machines all: this machine does not share its usage", 0), 0U)
          << report.err;
      EXPECT_EQ(linesOf(report.err).size(), 1U);
    } else {
      ASSERT_EQ(report.exitStatus, 0) << report.err;
      EXPECT_EQ(python("import json, sys; d = json.load(sys.stdin); print(d['machines'], d.get('countedMachines', ''))",
                       report.out),
                c.machines + (c.machines == "this" ? " \n" : "\n"));
    }
    EXPECT_EQ(testing::readFile(settingsFile()), settingsBefore);
  }
  EXPECT_EQ(testing::readFile(folder() / MachineFolder::fileName(std::string(32, 'd'))), folderBefore);
  EXPECT_FALSE(fs::exists(folder() / MachineFolder::fileName(thisID)));
}

TEST_F(ReportOfMachines, TheMachinesTableSaysWhenSharingIsOffOrTheFolderIsMissing) {
  const ProgramRun table = run({"report", "machines"});
  ASSERT_EQ(table.exitStatus, 0) << table.err;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos);
  // Each machine's name, status and last update, in the page's order; the
  // figures aligned on the right with the header and the total.
  const std::string refused = MachineFolder::fileName(std::string(32, 'b'));
  const std::vector<std::vector<std::string>> shown = {
      {"Machine", "Status", "Updated", "Total tokens", "Cost"},
      {"laptop", "This machine"},
      {"desk", "Counted", "3 min ago"},
      {"old box", "Stale, still counted", "14 days ago"},
      {"laptop", "Copy of this machine's file", "10 min ago"},
      {"twin", "Same logs as this machine", "1 min ago"},
      {refused, "Needs a newer Tokvane"},
      {"Total of 3 counted"},
      {"Excludes models without a published price"},
  };
  const auto lines = linesOf(table.out);
  ASSERT_EQ(lines.size(), shown.size()) << table.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::size_t at = 0;
    for (const std::string& cell : shown[i]) {
      at = lines[i].find(cell, at);
      ASSERT_NE(at, std::string::npos) << "'" << cell << "' in " << lines[i];
      at += cell.size();
    }
    // Every line with figures ends where the header does.
    if (i < 6 || i == 7) {
      EXPECT_EQ(lines[i].size(), lines[0].size()) << lines[i];
    }
  }
  EXPECT_EQ(lines[0].rfind("Machine ", 0), 0U);
  EXPECT_EQ(lines[7].rfind("Total of 3 counted ", 0), 0U);

  share(false, "");
  const ProgramRun alone = run({"report", "machines"});
  ASSERT_EQ(alone.exitStatus, 0) << alone.err;
  const auto aloneLines = linesOf(alone.out);
  ASSERT_EQ(aloneLines.size(), 5U) << alone.out;
  EXPECT_NE(aloneLines[1].find("This machine"), std::string::npos);
  EXPECT_EQ(aloneLines[2].rfind("Total of 1 counted", 0), 0U);
  EXPECT_EQ(aloneLines[4], "Sharing with other machines is off (Settings → Machines): this machine alone");

  share(true, "");
  fs::rename(folder(), home / "elsewhere");
  const ProgramRun missing = run({"report", "machines"});
  ASSERT_EQ(missing.exitStatus, 0) << missing.err;
  EXPECT_NE(missing.out.find("The shared folder " + folder().string() + " is not there\n"), std::string::npos)
      << missing.out;
  // Every machine asked without the folder: this machine's rows, said to be one machine's.
  const ProgramRun one = run({"report", "--machines", "all", "--format", "json"});
  ASSERT_EQ(one.exitStatus, 0) << one.err;
  EXPECT_EQ(python("import json, sys; print(json.load(sys.stdin)['countedMachines'])", one.out), "1\n");
}

TEST_F(CommandLine, OnATerminalAFirstIndexDrawsItsProgressInPlace) {
  testing::writeFile(home / ".claude/projects/p/session.jsonl",
                     testing::claudeLine("m1", {.model = "claude-sonnet-4-5", .input = 1234, .output = 56}));
  auto env = environment();
  env["TERM"] = "xterm";
  // `script` hands the program a terminal for both outputs; the report
  // goes on after the bar, which is drawn over and then wiped.
  const ProgramRun run = testing::runProgram(
      "/usr/bin/script", {"-qec", tokvane.string() + " report models --since 4000d", "/dev/null"}, env);
  EXPECT_EQ(run.exitStatus, 0) << run.out;
  EXPECT_NE(run.out.find("\rReading Claude Code's logs  ["), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\r\x1b[K"), std::string::npos);
  EXPECT_NE(run.out.find("tokvane: read 1 usage events from the tools' logs into"), std::string::npos);
  EXPECT_EQ(run.out.find("no ledger yet"), std::string::npos);
  EXPECT_NE(run.out.find("claude-sonnet-4-5"), std::string::npos);
}

// The reader never waits for a writer: a write transaction held open by
// another connection (the tray program in the middle of a commit) does not
// hold it up, and the writer is not held up either.
TEST_F(ReportOfALedger, AWriterHoldingTheLedgerHoldsNothingUp) {
  testing::LedgerQuery writer(ledger(), testing::LedgerQuery::Access::readWrite);
  writer.exec("BEGIN IMMEDIATE; UPDATE daily SET output = output + 1;");
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun report = run({"report", "--format", "json"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  // The writer's log and its index stay beside the ledger it has open.
  EXPECT_TRUE(fs::exists(ledger().string() + "-wal"));
  EXPECT_TRUE(fs::exists(ledger().string() + "-shm"));
  writer.exec("COMMIT");
}

// A report reads a ledger that was closed cleanly and leaves nothing beside
// it: the log and index its reading makes go when it ends.
TEST_F(ReportOfALedger, AReportLeavesNothingBesideALedgerClosedCleanly) {
  const auto besideTheLedger = [&] {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(ledger().parent_path())) {
      files.push_back(entry.path().filename().string());
    }
    return files;
  };
  ASSERT_EQ(besideTheLedger(), std::vector<std::string>{"usage.sqlite"});
  const std::vector<std::vector<std::string>> reports = {
      {"report"}, {"report", "models", "--format", "json"}, {"report", "machines", "--format", "csv"}};
  for (const auto& arguments : reports) {
    SCOPED_TRACE(arguments.back());
    const ProgramRun report = run(arguments);
    EXPECT_EQ(report.exitStatus, 0) << report.err;
    EXPECT_EQ(besideTheLedger(), std::vector<std::string>{"usage.sqlite"});
  }
}

// While a first index fills the ledger (its seen keys without their index
// until it ends), every report says that its totals are partial.
TEST_F(ReportOfALedger, AReportWhileAFirstIndexRunsSaysItsTotalsArePartial) {
  const std::string note =
      "tokvane: note: these totals are partial: the tools' logs are still being read into the ledger for the first "
      "time (or that reading was stopped before its end; the tray program finishes it)\n";
  const std::vector<std::vector<std::string>> reports = {{"report"},
                                                         {"report", "models", "--format", "json"},
                                                         {"report", "sessions", "--format", "csv"},
                                                         {"report", "machines"}};
  for (const auto& arguments : reports) {
    EXPECT_EQ(run(arguments).err, "") << arguments.back();
  }
  EXPECT_EQ(python("import json, sys; print(json.load(sys.stdin)['partial'])",
                   run({"report", "models", "--format", "json"}).out),
            "False\n");
  testing::LedgerQuery(ledger(), testing::LedgerQuery::Access::readWrite).exec("DROP INDEX seen_key");
  for (const auto& arguments : reports) {
    SCOPED_TRACE(arguments.back());
    const ProgramRun partial = run(arguments);
    EXPECT_EQ(partial.exitStatus, 0);
    EXPECT_EQ(partial.err, note);
    EXPECT_NE(partial.out, "");
    if (arguments.back() == "json") {
      EXPECT_EQ(python("import json, sys; print(json.load(sys.stdin)['partial'])", partial.out), "True\n");
    }
  }
  const ProgramRun machines = run({"report", "machines", "--format", "json"});
  EXPECT_EQ(python("import json, sys; print(json.load(sys.stdin)['partial'])", machines.out), "True\n");
}

TEST_F(CommandLine, ALedgerItCannotUseIsReportedAndLeftAsItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    std::string said;
  };
  const Case cases[] = {
      {"newer",
       [](const fs::path& file) {
         { UsageStore store(file); }
         testing::LedgerQuery(file, testing::LedgerQuery::Access::readWrite).exec("PRAGMA user_version = 99");
       },
       "was written by a newer version of Tokvane (ledger version 99 is newer than this program's 3); it was left "
       "as it is"},
      {"not a database", [](const fs::path& file) { testing::writeFile(file, std::string(40000, 'x')); }, "is damaged"},
      {"cut short",
       [](const fs::path& file) {
         { UsageStore store(file); }
         const std::string bytes = testing::readFile(file);
         testing::writeFile(file, bytes.substr(0, bytes.size() - 100));
       },
       "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(ledger().parent_path());
    fs::create_directories(ledger().parent_path());
    c.prepare(ledger());
    const std::string before = testing::readFile(ledger());
    const ProgramRun refused = run({"report"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err.rfind("tokvane: the ledger " + ledger().string() + " ", 0), 0U) << refused.err;
    EXPECT_NE(refused.err.find(c.said), std::string::npos) << refused.err;
    EXPECT_EQ(linesOf(refused.err).size(), 1U) << refused.err;
    // Byte for byte where it was, and nothing beside it.
    EXPECT_EQ(testing::readFile(ledger()), before);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(ledger().parent_path())) {
      files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"usage.sqlite"});
  }
}

TEST_F(CommandLine, WithoutALedgerTheLogsAreReadIntoANewOneFirst) {
  testing::writeFile(home / ".claude/projects/p/session.jsonl",
                     testing::claudeLine("m1", {.model = "claude-sonnet-4-5", .input = 1234, .output = 56}) +
                         testing::claudeLine("m2", {.model = "claude-sonnet-4-5", .input = 1, .output = 1}));
  const ProgramRun first = run({"report", "models", "--since", "4000d", "--format", "csv"});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  EXPECT_TRUE(fs::exists(ledger()));
  // Off a terminal, no bar: a line before and one after.
  EXPECT_EQ(first.err, "tokvane: no ledger yet: reading the tools' logs into " + ledger().string() +
                           "\ntokvane: read 2 usage events from the tools' logs into " + ledger().string() + "\n");
  const auto rows = linesOf(first.out);
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[1].rfind("claude,claude-sonnet-4-5,1235,0,0,0,57,0,1292,", 0), 0U) << rows[1];
  // The second run reads the ledger it made, quietly.
  const ProgramRun second = run({"report", "models", "--since", "4000d", "--format", "csv"});
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(second.out, first.out);
}

// The first index keeps what the tray program's engine keeps: the last 90
// days, whatever older logs the home holds.
TEST_F(CommandLine, AFirstIndexKeepsTheDaysTheEngineKeeps) {
  const Date now = Date::now();
  const LocalCalendar calendar;
  std::string lines;
  for (const int back : {0, 30, 200, 400}) {
    lines += testing::claudeLine("m" + std::to_string(back),
                                 {.timestamp = ISO8601::format(now - back * 86400.0), .model = "claude-sonnet-4-5"});
  }
  testing::writeFile(home / ".claude/projects/p/session.jsonl", lines);
  const ProgramRun first = run({"report", "daily", "--since", "4000d", "--format", "csv"});
  ASSERT_EQ(first.exitStatus, 0) << first.err;
  const std::vector<std::string> kept = {dayKey(now - 30 * 86400.0, calendar), dayKey(now, calendar)};
  EXPECT_EQ(testing::LedgerQuery(ledger()).column("SELECT day FROM daily ORDER BY day"), kept);
  EXPECT_EQ(testing::LedgerQuery(ledger()).scalar("SELECT COUNT(*) FROM seen"), "2");
  EXPECT_EQ(linesOf(first.out).size(), 3U) << first.out;
}

TEST_F(CommandLine, StatusShowsTheSnapshotAsTheSettingsSay) {
  ProviderLimits claude;
  claude.windows = {LimitWindow("five_hour", "Session", 0.3, 18000, Date::now() + 3 * 3600 + 600, LimitSource::live())};
  ProviderLimits codex;
  codex.windows = {LimitWindow("primary", "5h", 0.9, 18000, Date::now() + 1200, LimitSource::live())};
  const std::vector<ProviderID> order = {ProviderID::claude, ProviderID::codex};
  SnapshotStore(snapshotFolder())
      .write(Snapshot::make(UsageSummary::empty(), {{ProviderID::claude, claude}, {ProviderID::codex, codex}}, order,
                            Date::now(), LocalCalendar()));
  fs::create_directories(home / ".claude/projects");
  fs::create_directories(home / ".codex/sessions");

  const ProgramRun plain = run({"status"});
  EXPECT_EQ(plain.exitStatus, 0) << plain.err;
  EXPECT_EQ(plain.out.substr(0, plain.out.find(' ')), "70%");
  // The settings pin Codex and leave the reset time out.
  testing::writeFile(settingsFile(), R"({"pinnedProvider": "codex", "showResetTime": false})");
  EXPECT_EQ(run({"status"}).out, "10%\n");
  const ProgramRun waybar = run({"status", "--format", "waybar"});
  EXPECT_EQ(
      python("import json, sys; d = json.load(sys.stdin); print(d['text'], d['class'], d['percentage'], d['alt'])",
             waybar.out),
      "10% critical 10 codex\n");

  // A damaged settings file reads as the defaults and stays where it is.
  testing::writeFile(settingsFile(), "{ not json");
  EXPECT_EQ(run({"status"}).exitStatus, 0);
  EXPECT_EQ(testing::readFile(settingsFile()), "{ not json");
  EXPECT_FALSE(fs::exists(settingsFile().string() + ".corrupt"));
}

// What a bar shows when there is nothing to show: "—" (an empty text would
// hide its block), and in the tooltip why, when the snapshot is damaged.
TEST_F(CommandLine, StatusWithNothingToShowShowsTheDashAndWhy) {
  const fs::path snapshot = snapshotFolder() / std::string(SnapshotStore::fileName);
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string tooltip;
  };
  const Case cases[] = {
      {"an empty home", [] {}, "Tokvane"},
      {"no snapshot yet", [&] { fs::create_directories(home / ".claude/projects"); }, "Tokvane"},
      {"a damaged snapshot", [&] { testing::writeFile(snapshot, R"({"generatedAt": )"); },
       "Tokvane cannot read its snapshot " + snapshot.string() + ": it is damaged or not one Tokvane wrote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    EXPECT_EQ(run({"status"}).out, "—\n");
    const ProgramRun waybar = run({"status", "--format", "waybar"});
    EXPECT_EQ(waybar.exitStatus, 0) << waybar.err;
    const JSON shown = JSON::parse(waybar.out);
    EXPECT_EQ(shown.value("text", ""), "—");
    EXPECT_EQ(shown.value("tooltip", ""), c.tooltip);
    EXPECT_EQ(shown.value("class", ""), "stale");
  }
}

// Writes a snapshot of Claude's limits, `used` of its window gone, now.
void writeClaudeSnapshot(const fs::path& folder, double used) {
  ProviderLimits claude;
  claude.windows = {LimitWindow("five_hour", "Session", used, 18000, std::nullopt, LimitSource::live())};
  SnapshotStore(folder).write(Snapshot::make(UsageSummary::empty(), {{ProviderID::claude, claude}},
                                             {ProviderID::claude}, Date::now(), LocalCalendar()));
}

std::string percentLeft(double used) { return std::to_string(static_cast<int>(std::lround((1 - used) * 100))) + "%"; }

// `status --follow` as a bar runs it: a line at the start, a new one soon
// after each change of the snapshot, and a quiet end when the bar closes
// its end of the pipe.
TEST_F(CommandLine, FollowPrintsEachChangeAndEndsWithItsReader) {
  fs::create_directories(home / ".claude/projects");
  testing::RunningProgram follow(tokvane, {"status", "--format", "plain", "--follow"}, environment());
  // No snapshot yet: the present provider without a limit.
  EXPECT_EQ(follow.nextLine(std::chrono::seconds(5)), "—");
  for (const double used : {0.42, 0.8, 0.05}) {
    writeClaudeSnapshot(snapshotFolder(), used);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(follow.nextLine(std::chrono::seconds(2)), percentLeft(used));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  // The same snapshot written again changes nothing: no line.
  writeClaudeSnapshot(snapshotFolder(), 0.05);
  EXPECT_EQ(follow.nextLine(std::chrono::milliseconds(700)), std::nullopt);

  follow.closeOutput();
  EXPECT_EQ(follow.waitForExit(std::chrono::seconds(2)), 0) << "still running after its reader went";
}

// A follower left running waits without using the processor, whatever
// came and went in the folders it watches: the snapshot's folder made,
// files written, renamed and deleted beside the snapshot and the settings
// (as the tray program's writes make and rename files), the snapshot
// deleted and its folder removed and made again; and it still prints each
// change at once.
TEST_F(CommandLine, AFollowerIdlesAfterAnyChangeOfItsFolders) {
  fs::create_directories(home / ".claude/projects");
  fs::create_directories(home / ".codex/sessions");
  testing::writeFile(settingsFile(), "{}");
  testing::RunningProgram follow(tokvane, {"status", "--format", "plain", "--follow"}, environment());
  ASSERT_EQ(follow.nextLine(std::chrono::seconds(5)), "—");

  const fs::path snapshot = snapshotFolder() / std::string(SnapshotStore::fileName);
  struct Step {
    const char* name;
    std::function<void()> change;
    const char* shown;  // the line it prints at once
  };
  const Step steps[] = {
      {"the first snapshot, in a folder of its own", [&] { writeClaudeSnapshot(snapshotFolder(), 0.8); }, "20%"},
      {"files made, renamed and deleted beside the files, then a snapshot",
       [&] {
         for (const fs::path& folder : {snapshotFolder(), settingsFile().parent_path()}) {
           testing::writeFile(folder / "other", "x");
           fs::rename(folder / "other", folder / "renamed");
           fs::remove(folder / "renamed");
           fs::create_directory(folder / "sub");
           fs::remove(folder / "sub");
         }
         writeClaudeSnapshot(snapshotFolder(), 0.7);
       },
       "30%"},
      {"the snapshot renamed away", [&] { fs::rename(snapshot, snapshot.string() + ".old"); }, "—"},
      {"and back", [&] { fs::rename(snapshot.string() + ".old", snapshot); }, "30%"},
      {"the snapshot deleted", [&] { fs::remove(snapshot); }, "—"},
      {"its folder removed and made again",
       [&] {
         fs::remove_all(snapshotFolder());
         fs::create_directories(snapshotFolder());
         writeClaudeSnapshot(snapshotFolder(), 0.05);
       },
       "95%"},
      {"the settings' folder removed and made again",
       [&] {
         fs::remove_all(settingsFile().parent_path());
         testing::writeFile(settingsFile(), R"({"pinnedProvider": "codex"})");
       },
       "—"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    EXPECT_EQ(follow.nextLine(std::chrono::seconds(1)), step.shown);
  }

  // Ten seconds in which nothing changes: no line, and (well) under 1% of a
  // processor, 100 ms, spent.
  const auto before = follow.cpuTime();
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(follow.nextLine(std::chrono::seconds(10)), std::nullopt);
  const auto after = follow.cpuTime();
  ASSERT_TRUE(after.has_value());
  EXPECT_LE(*after - *before, std::chrono::milliseconds(30)) << "the follower spins while nothing changes";

  // It still follows.
  testing::writeFile(settingsFile(), "{}");
  EXPECT_EQ(follow.nextLine(std::chrono::seconds(1)), "95%");
}

// The i3blocks block of tests/cli/i3blocks/config (the README's) in a real
// i3blocks: the block shows the status text in the tint's colour, and
// follows the snapshot.
TEST_F(CommandLine, I3blocksShowsTheBlockAndFollowsTheSnapshot) {
  if (access("/usr/bin/i3blocks", X_OK) != 0) GTEST_SKIP() << "needs i3blocks (scripts/install-deps --test)";
  fs::create_directories(home / ".claude/projects");
  writeClaudeSnapshot(snapshotFolder(), 0.5);
  auto withPrograms = environment();
  withPrograms["PATH"] = binDir.string() + ":/usr/bin:/bin";
  testing::RunningProgram bar("/usr/bin/i3blocks", {"-c", TOKVANE_SOURCE_DIR "/tests/cli/i3blocks/config"},
                              withPrograms);
  // i3bar's protocol: a header, then one status line (a JSON array) per update.
  const auto blockShowing = [&](const std::string& text, std::chrono::milliseconds wait) -> std::optional<JSON> {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto line = bar.nextLine(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
      if (!line) break;
      const std::size_t open = line->find('[');
      if (open == std::string::npos || line->compare(open, 2, "[[") == 0) continue;
      const std::string array = line->substr(open);
      for (const JSON& block : JSON::parse(array)) {
        if (block.value("name", "") == "tokvane" && block.value("full_text", "") == text) return block;
      }
    }
    return std::nullopt;
  };
  const auto half = blockShowing("50%", std::chrono::seconds(5));
  ASSERT_TRUE(half.has_value());
  EXPECT_FALSE(half->contains("color"));
  writeClaudeSnapshot(snapshotFolder(), 0.8);
  const auto low = blockShowing("20%", std::chrono::seconds(2));
  ASSERT_TRUE(low.has_value());
  EXPECT_EQ(low->value("color", ""), "#F28C00");
  writeClaudeSnapshot(snapshotFolder(), 0.97);
  const auto critical = blockShowing("3%", std::chrono::seconds(2));
  ASSERT_TRUE(critical.has_value());
  EXPECT_EQ(critical->value("color", ""), "#E5352B");
  EXPECT_EQ(critical->value("urgent", false), true);
}

TEST_F(CommandLine, RequestsToTheTrayProgramWithoutASessionBus) {
  const ProgramRun refresh = run({"refresh"});
  EXPECT_EQ(refresh.exitStatus, 1);
  EXPECT_EQ(refresh.err.rfind("tokvane: refresh: no session bus: ", 0), 0U) << refresh.err;
  EXPECT_EQ(linesOf(refresh.err).size(), 1U);
  // Its help says as much.
  EXPECT_NE(run({"help", "refresh"}).out.find("it says so in one line and exits with status 1"), std::string::npos);
}

// Without a display (a console, an ssh login) the tray program cannot
// start: one line and status 1, not Qt's abort.
TEST_F(CommandLine, WithoutADisplayTheTrayProgramIsRefusedInOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const std::string why =
      "no display to start the tray program on (neither DISPLAY nor WAYLAND_DISPLAY is set); report and status need "
      "none\n";
  const Case cases[] = {
      {{}, "tokvane: " + why},
      {{"tokvane://open"}, "tokvane: " + why},
      {{"open"}, "tokvane: open: " + why},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const ProgramRun refused = run(c.arguments);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, c.said);
    EXPECT_EQ(refused.out, "");
  }
}

// `tokvane share` changes the sharing keys of the settings file and nothing
// else of it, and leaves a file it cannot read whole as it found it.
TEST_F(CommandLine, ShareChangesTheSharingKeysAndKeepsTheRest) {
  const std::string sync = (home / "Sync").string();
  fs::create_directories(sync);
  fs::create_directories(home / "other");
  testing::writeFile(home / "a-file", "not a folder");
  struct Case {
    std::string name;
    std::optional<std::string> before;  // the settings file; none: no file
    std::vector<std::string> arguments;
    int exitStatus;
    // The file after, as JSON; none: byte for byte as before.
    std::optional<JSON> after;
    std::string said;  // in the output, or in the error when it failed
  };
  const std::string others =
      R"({"warningThreshold": 0.3, "providerOrder": ["codex", "claude"], "limitAlertsSent": {"a": "b"},)"
      R"( "future": {"nested": [1, {"x": null}]}, "machineID": "kept")";
  const Case cases[] = {
      {"on, into a new file",
       std::nullopt,
       {"share", "on", "--folder", sync, "--name", "build-server"},
       0,
       JSON{{"shareUsage", true}, {"shareFolder", sync}, {"machineName", "build-server"}},
       "sharing: on\nfolder: " + sync + "\nmachine name: build-server\n"},
      {"on keeps every other key",
       others + R"(, "shareUsage": false})",
       {"share", "on", "--folder", sync + "/"},
       0,
       JSON::parse(others + R"(, "shareUsage": true, "shareFolder": ")" + sync + R"("})"),
       "folder: " + sync + "\n"},
      {"on moves the folder and keeps the name",
       R"({"shareUsage": true, "shareFolder": "/old", "machineName": "laptop"})",
       {"share", "on", "--folder", (home / "other").string()},
       0,
       JSON{{"shareUsage", true}, {"shareFolder", (home / "other").string()}, {"machineName", "laptop"}},
       "machine name: laptop\n"},
      {"off keeps the folder, the name and the rest",
       others + R"(, "shareUsage": true, "shareFolder": "/srv/sync", "machineName": "n"})",
       {"share", "off"},
       0,
       JSON::parse(others + R"(, "shareUsage": false, "shareFolder": "/srv/sync", "machineName": "n"})"),
       "sharing: off\nfolder: /srv/sync (not found)\nmachine name: n\n"},
      {"alone it shows and writes nothing",
       R"({"shareUsage": true, "shareFolder": ")" + sync + R"(", "machineName": "n"})",
       {"share"},
       0,
       std::nullopt,
       "sharing: on\nfolder: " + sync + "\nmachine name: n\n"},
      {"a name the machine files refuse",
       R"({"shareUsage": false})",
       {"share", "on", "--name", "tab\there"},
       2,
       std::nullopt,
       "tokvane: share: --name: A machine name must be plain text"},
      {"a damaged file is left as it is",
       R"({"shareUsage": false, "warningThreshold": 0.3)",
       {"share", "on", "--folder", sync},
       1,
       std::nullopt,
       "does not read whole"},
      {"a file with a value that does not read is left as it is",
       R"({"shareUsage": false, "warningThreshold": 1e999})",
       {"share", "off"},
       1,
       std::nullopt,
       "it was left as it is"},
      {"a damaged file is not shown as the defaults", "[1, 2]", {"share"}, 1, std::nullopt, "does not read whole"},
      {"a folder that is a file",
       R"({"shareUsage": false})",
       {"share", "on", "--folder", (home / "a-file").string()},
       1,
       std::nullopt,
       "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(settingsFile().parent_path());
    if (c.before) testing::writeFile(settingsFile(), *c.before);
    const ProgramRun ran = run(c.arguments);
    EXPECT_EQ(ran.exitStatus, c.exitStatus) << ran.err;
    EXPECT_NE((c.exitStatus == 0 ? ran.out : ran.err).find(c.said), std::string::npos) << ran.out << ran.err;
    if (c.after) {
      // Compared as objects whatever the order of their keys.
      EXPECT_EQ(nlohmann::json::parse(testing::readFile(settingsFile())), nlohmann::json::parse(c.after->dump()));
      EXPECT_EQ(fs::status(settingsFile()).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write);
    } else if (c.before) {
      EXPECT_EQ(testing::readFile(settingsFile()), *c.before);
    } else {
      EXPECT_FALSE(fs::exists(settingsFile()));
    }
    // Nothing beside it: no temporary file, nothing set aside.
    EXPECT_EQ(std::distance(fs::directory_iterator(settingsFile().parent_path()), fs::directory_iterator()),
              c.before || c.after ? 1 : 0);
  }
}

// A running tokvane-headless follows `tokvane share`: sharing starts in the
// folder given and moves with it, and `tokvane report` reads the same.
TEST_F(CommandLine, ARunningEngineFollowsShareAndTheReportSeesIt) {
  const fs::path first = home / "Sync";
  const fs::path second = home / "Elsewhere";
  fs::create_directories(first);
  fs::create_directories(second);
  fs::create_directories(home / ".claude/projects");
  testing::RunningProgram engine(binDir / "tokvane-headless", {}, environment());
  // Its first publish: it runs, and follows the settings from here on.
  const auto started = engine.nextLine(std::chrono::seconds(60));
  ASSERT_TRUE(started) << "tokvane-headless printed nothing";

  // Each line it prints until one starts with `prefix`.
  const auto waitFor = [&engine](const std::string& prefix) {
    while (const auto line = engine.nextLine(std::chrono::seconds(30))) {
      if (line->rfind(prefix, 0) == 0) return true;
    }
    return false;
  };
  for (const fs::path& folder : {first, second}) {
    SCOPED_TRACE(folder.string());
    const ProgramRun on = run({"share", "on", "--folder", folder.string(), "--name", "build-server"});
    ASSERT_EQ(on.exitStatus, 0) << on.err;
    EXPECT_TRUE(waitFor("machines in " + folder.string() + ":"));
    const JSON settings = JSON::parse(testing::readFile(settingsFile()));
    EXPECT_EQ(settings.value("shareFolder", ""), folder.string()) << testing::readFile(settingsFile());
    // The engine kept what it added (this machine's id) beside the command's keys.
    EXPECT_TRUE(settings.contains("machineID"));
  }
  // Its file is in the folder the settings name, and the report finds it
  // there by its name.
  const ProgramRun report = run({"report", "machines", "--format", "json"});
  EXPECT_EQ(report.exitStatus, 0) << report.err;
  EXPECT_NE(report.out.find("build-server"), std::string::npos) << report.out;
  EXPECT_NE(report.out.find(second.string()), std::string::npos) << report.out;
}

}  // namespace
}  // namespace tokvane
