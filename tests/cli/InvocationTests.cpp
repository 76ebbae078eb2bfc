/*
 * Checks three things: that Invocation::parse turns a command line into the expected Invocation,
 * that each bad command line throws a UsageError with a one-line message, and that
 * TrayProgram::displayFound judges whether a display is there from the arguments and an
 * environment lookup it is given. The helpers build each expected Invocation from a default one
 * and set only the action and the one request field the case concerns. Equality therefore also
 * checks that every other field was left at its default. Each test is a table of cases, and
 * SCOPED_TRACE names the failing case.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCLI/Arguments/Invocation.hpp"
#include "TokvaneCLI/Arguments/UsageError.hpp"
#include "TokvaneCLI/Launch/TrayProgram.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::cli {
namespace {

using Action = Invocation::Action;
using Args = std::vector<std::string>;

// The "Nd" form, with no calendar day and a count of n; "--since 7d" is expected as days(7).
DayBound days(int n) { return DayBound{std::nullopt, n}; }
// A fixed calendar day with a count of 0, the YYYY-MM-DD form; "2025-02-28" is expected as
// date(2025, 2, 28).
DayBound date(int64_t year, int month, int day) { return DayBound{CivilDay{year, month, day}, 0}; }

// Only the action differs from a default Invocation, so a parse that sets any stray field fails
// the comparison.
Invocation invocation(Action action) {
  Invocation expected;
  expected.action = action;
  return expected;
}

// Leaves the action at its default, which these cases expect for command lines handed on to the
// tray program, with the words kept as given.
Invocation tray(Args arguments) {
  Invocation expected;
  expected.trayArguments = std::move(arguments);
  return expected;
}

// An empty topic is what bare "--help", "-h" and "help" give; a command's own --help gives that
// command's name.
Invocation help(std::string topic) {
  Invocation expected = invocation(Action::help);
  expected.topic = std::move(topic);
  return expected;
}

// The request is brace-built in the cases, so its omitted trailing fields keep their defaults;
// report({}) is a plain "report".
Invocation report(ReportRequest request) {
  Invocation expected = invocation(Action::report);
  expected.report = std::move(request);
  return expected;
}

Invocation share(ShareRequest request) {
  Invocation expected = invocation(Action::share);
  expected.share = std::move(request);
  return expected;
}

Invocation status(StatusRequest request) {
  Invocation expected = invocation(Action::status);
  expected.status = request;
  return expected;
}

// Whatever words remain after the command, each valid line is compared field by field with what it
// should ask for.
TEST(Invocation, CommandLinesAndWhatTheyAskFor) {
  using Kind = ReportRequest::Kind;
  using Format = ReportRequest::Format;
  struct Case {
    Args arguments;
    Invocation expected;
  };
  // Points the cases pin down: a later --format replaces an earlier one ("json" then "table" gives
  // table); providers are matched without regard to case and repeats are dropped ("codex,Claude"
  // plus "codex" gives codex, claude); an option may come before the positional word ("share
  // --name ... on"); "--x=v" and "--x v" mean the same; 2024-02-29 is a real day; and --help or -h
  // after a command asks for that command's help, even after other words.
  const Case cases[] = {
      // The tray program: nothing, an address, Qt's options.
      {{}, tray({})},
      {{"tokvane://open"}, tray({"tokvane://open"})},
      {{"tokvane://Open", "x"}, tray({"tokvane://Open", "x"})},
      {{"-platform", "offscreen"}, tray({"-platform", "offscreen"})},
      {{"--platform=xcb"}, tray({"--platform=xcb"})},
      {{"-name", "other"}, tray({"-name", "other"})},
      // Help and version.
      {{"--help"}, help("")},
      {{"-h"}, help("")},
      {{"help"}, help("")},
      {{"help", "report"}, help("report")},
      {{"help", "--help"}, help("help")},
      {{"status", "--help"}, help("status")},
      {{"report", "weekly", "-h"}, help("report")},
      {{"open", "--help"}, help("open")},
      {{"--version"}, invocation(Action::version)},
      // Reports.
      {{"report"}, report({})},
      {{"report", "monthly"}, report({Kind::monthly})},
      {{"report", "--since", "7d"}, report({Kind::daily, days(7)})},
      {{"report", "--since=2025-02-28", "--until", "2025-03-01"},
       report({Kind::daily, date(2025, 2, 28), date(2025, 3, 1)})},
      {{"report", "models", "--provider", "codex,Claude", "--provider", "codex"},
       report({Kind::models, std::nullopt, std::nullopt, {ProviderID::codex, ProviderID::claude}})},
      {{"report", "--format", "csv", "sessions"}, report({Kind::sessions, {}, {}, {}, Format::csv})},
      {{"report", "--format", "json", "--format", "table"}, report({Kind::daily, {}, {}, {}, Format::table})},
      {{"report", "--since", "2024-02-29"}, report({Kind::daily, date(2024, 2, 29)})},
      {{"report", "weekly", "--machines", "all"}, report({Kind::weekly, {}, {}, {}, Format::table, MachineScope::all})},
      {{"report", "--machines=this", "--format", "csv"},
       report({Kind::daily, {}, {}, {}, Format::csv, MachineScope::thisMachine})},
      {{"report", "machines", "--since", "7d", "--format", "json"},
       report({Kind::machines, days(7), {}, {}, Format::json})},
      // Status.
      {{"status"}, status({})},
      {{"status", "--format", "waybar", "--follow"}, status({StatusRequest::Format::waybar, true})},
      {{"status", "--follow", "--format=i3blocks"}, status({StatusRequest::Format::i3blocks, true})},
      {{"status", "--format", "json"}, status({StatusRequest::Format::json, false})},
      // Sharing.
      {{"share"}, share({})},
      {{"share", "off"}, share({ShareRequest::Change::off})},
      {{"share", "on"}, share({ShareRequest::Change::on})},
      {{"share", "on", "--folder", "Sync", "--name=build server"},
       share({ShareRequest::Change::on, "Sync", "build server"})},
      {{"share", "--name", "Büro-Rechner", "on"}, share({ShareRequest::Change::on, std::nullopt, "Büro-Rechner"})},
      {{"share", "--help"}, help("share")},
      // Requests to the running program.
      {{"open"}, invocation(Action::open)},
      {{"refresh"}, invocation(Action::refresh)},
  };
  // The words are joined with spaces, each followed by one, so a failure names the whole command
  // line that produced it.
  for (const Case& c : cases) {
    std::string line;
    for (const auto& word : c.arguments) line += word + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(Invocation::parse(c.arguments), c.expected);
  }
}

// Each message is the exact text the user sees, so a change of wording must change these cases.
TEST(Invocation, ABadCommandLineIsOneLineNamingTheBadValue) {
  struct Case {
    Args arguments;
    std::string message;
  };
  // The messages name the command first ("report: ...") and then the bad word. Days are checked
  // against the calendar: 2025-13-01 has no month 13, 2025 has no February 29, and 0d counts no
  // days. Matching is case-sensitive for --machines ("This" is refused). --machines is refused
  // with the machines report in either order. A name of 257 bytes is one over the 256 limit.
  const Case cases[] = {
      {{"frobnicate"}, "unknown command 'frobnicate' (see tokvane --help)"},
      {{"https://example.com"}, "unknown command 'https://example.com' (see tokvane --help)"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"help", "nothing"}, "help: unknown command 'nothing'"},
      {{"help", "report", "status"}, "help: unexpected argument 'status'"},
      {{"report", "yearly"}, "report: 'yearly' is not a report (daily, weekly, monthly, models, sessions, machines)"},
      {{"report", "daily", "weekly"}, "report: unexpected argument 'weekly'"},
      {{"report", "--since"}, "report: --since needs a value"},
      {{"report", "--since", "2025-13-01"},
       "report: --since: '2025-13-01' is not a day (YYYY-MM-DD, or Nd for the last N days)"},
      {{"report", "--until=2025-02-29"},
       "report: --until: '2025-02-29' is not a day (YYYY-MM-DD, or Nd for the last N days)"},
      {{"report", "--since", "0d"}, "report: --since: '0d' is not a day (YYYY-MM-DD, or Nd for the last N days)"},
      {{"report", "--since", "yesterday"},
       "report: --since: 'yesterday' is not a day (YYYY-MM-DD, or Nd for the last N days)"},
      {{"report", "--provider", "claude,gpt"}, "report: --provider: 'gpt' is not one of claude, codex, grok, cursor"},
      {{"report", "--provider", ""}, "report: --provider: '' is not one of claude, codex, grok, cursor"},
      {{"report", "--format", "xml"}, "report: --format: 'xml' is not one of table, json, csv"},
      {{"report", "--machines", "every"}, "report: --machines: 'every' is not one of this, all"},
      {{"report", "--machines=This"}, "report: --machines: 'This' is not one of this, all"},
      {{"report", "--machines"}, "report: --machines needs a value"},
      {{"report", "machines", "--machines", "all"}, "report: --machines does not apply to the machines report"},
      {{"report", "--machines=this", "machines"}, "report: --machines does not apply to the machines report"},
      {{"status", "--format", "polybar"}, "status: --format: 'polybar' is not one of plain, waybar, i3blocks, json"},
      {{"status", "--follow=yes"}, "status: --follow takes no value"},
      {{"status", "now"}, "status: unexpected argument 'now'"},
      {{"share", "maybe"}, "share: 'maybe' is not one of on, off"},
      {{"share", "on", "off"}, "share: unexpected argument 'off'"},
      {{"share", "off", "--folder", "/srv/sync"}, "share: --folder goes with 'share on' alone"},
      {{"share", "--name", "x"}, "share: --name goes with 'share on' alone"},
      {{"share", "on", "--folder"}, "share: --folder needs a value"},
      {{"share", "on", "--folder="}, "share: --folder: the folder cannot be empty"},
      {{"share", "on", "--name", ""}, "share: --name: A machine name cannot be empty."},
      {{"share", "on", "--name", "two\nlines"},
       "share: --name: A machine name must be plain text: no line breaks, tabs or other control characters, and no "
       "characters that change the direction of text."},
      {{"share", "on", "--name", "evil\u202Eexe"},
       "share: --name: A machine name must be plain text: no line breaks, tabs or other control characters, and no "
       "characters that change the direction of text."},
      {{"share", "on", "--name", std::string(257, 'x')},
       "share: --name: A machine name can be at most 256 bytes long; this one has 257."},
      {{"share", "on", "--verbose"}, "share: unknown option '--verbose'"},
      {{"open", "--now"}, "open: unknown option '--now'"},
      {{"refresh", "claude"}, "refresh: unexpected argument 'claude'"},
  };
  // parse must throw for every case: a return adds a failure, and any exception other than
  // UsageError escapes the try and fails the test.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      Invocation::parse(c.arguments);
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      // The message must hold no line break, so that it prints as a single line.
      EXPECT_EQ(std::string(error.what()).find('\n'), std::string::npos);
    }
  }
  // The usage-error exit status is fixed at 2.
  EXPECT_EQ(UsageError::exitStatus, 2);
}

// Whether the tray program would find a display, as Qt looks for one: the
// platform asked for (-platform, then QT_QPA_PLATFORM), else X11 or Wayland.
TEST(TrayProgram, ADisplayToStartOnAsQtLooksForOne) {
  // The lookup cases point XDG_RUNTIME_DIR at one of these folders: this one holds an empty file
  // named wayland-0, the other holds nothing.
  const testing::TempDir runtime;
  testing::writeFile(runtime / "wayland-0", "");
  const testing::TempDir emptyRuntime;
  struct Case {
    const char* name;
    Args arguments;
    std::map<std::string, std::string> environment;
    bool found;
  };
  // An empty DISPLAY counts as no display. A QT_QPA_PLATFORM that names a platform decides alone,
  // so "xcb" fails without DISPLAY even when WAYLAND_DISPLAY is set. In a ';' list the xcb entry
  // is met by DISPLAY. Text after ':' is ignored when matching. A -platform or --platform argument
  // outranks the variable.
  const Case cases[] = {
      {"nothing", {}, {}, false},
      {"empty DISPLAY", {}, {{"DISPLAY", ""}}, false},
      {"X11", {}, {{"DISPLAY", ":0"}}, true},
      {"Wayland", {"tokvane://open"}, {{"WAYLAND_DISPLAY", "wayland-1"}}, true},
      {"Wayland's default socket", {}, {{"XDG_RUNTIME_DIR", runtime.path().string()}}, true},
      {"a runtime folder without a socket", {}, {{"XDG_RUNTIME_DIR", emptyRuntime.path().string()}}, false},
      {"offscreen asked for", {}, {{"QT_QPA_PLATFORM", "offscreen"}}, true},
      {"xcb asked for without X11", {}, {{"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", "wayland-1"}}, false},
      {"a list of platforms", {}, {{"QT_QPA_PLATFORM", "wayland;xcb"}, {"DISPLAY", ":0"}}, true},
      {"xcb with its options", {}, {{"QT_QPA_PLATFORM", "xcb:nograb"}, {"DISPLAY", ":0"}}, true},
      {"-platform over the environment", {"-platform", "offscreen"}, {{"QT_QPA_PLATFORM", "xcb"}}, true},
      {"--platform xcb without X11", {"--platform", "xcb"}, {{"QT_QPA_PLATFORM", "offscreen"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers only from the case's map: a name not in it reads as unset (nullopt) and a name
    // mapped to "" reads as set but empty.
    const TrayProgram::Environment environment = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(TrayProgram::displayFound(c.arguments, environment), c.found);
  }
}

}  // namespace
}  // namespace tokvane::cli
