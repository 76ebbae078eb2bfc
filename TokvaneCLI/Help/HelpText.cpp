/*
 * Holds each help page as a compile-time string view: one page for the whole program and one for
 * each command. forTopic returns a new copy of the page that was asked for. It matches the topic
 * against each command name by exact, case-sensitive comparison. Any other topic gets the general
 * page, including an empty one, so a mistyped topic still prints help rather than nothing. A
 * command without its own branch in forTopic likewise gets the general page, so a new command
 * needs a page, a branch and a line in the general Commands list.
 */
#include "TokvaneCLI/Help/HelpText.hpp"

namespace tokvane::cli {

namespace {

// The page for an empty topic (--help, -h, a bare `help`) and for any unmatched topic. Its
// exit-status line gives 2, the value of UsageError::exitStatus, so the two must change together.
constexpr std::string_view general =
    "usage: tokvane [COMMAND] [OPTION...]\n"
    "\n"
    "Tokvane's command line: the ledger's history and the status item's text,\n"
    "for terminals, scripts and status bars. With no command (or with a\n"
    "tokvane:// address) it starts the tray program.\n"
    "\n"
    "Commands:\n"
    "  report [KIND]   token use and cost from the ledger: daily (the default),\n"
    "                  weekly, monthly, models or sessions; or the machines\n"
    "                  that share their usage with this one\n"
    "  status          the status item's text, tooltip and class\n"
    "  share [on|off]  share usage with your other machines through a folder,\n"
    "                  or stop; alone, how sharing is set\n"
    "  open            show the popover of the running tray program (starting it)\n"
    "  refresh         ask the running tray program for live limits now\n"
    "  help [COMMAND]  this text, or a command's\n"
    "\n"
    "Options:\n"
    "  -h, --help      this text\n"
    "      --version   the program's version\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 a command line it does not understand.\n"
    "See tokvane(1) for more.\n";

// The defaults written here (30d, 90d for weekly and monthly, table, today) are text only. Nothing
// in this file applies them, so they must be kept in step with whatever parses the report options.
constexpr std::string_view report =
    "usage: tokvane report [daily|weekly|monthly|models|sessions|machines]\n"
    "                      [OPTION...]\n"
    "\n"
    "Token use and cost from the ledger, counted as the popover counts them:\n"
    "one row per day (week, month), provider and model; per provider and model\n"
    "over the range (models); or the sessions begun per day and provider\n"
    "(sessions). Days are local calendar days. The ledger is read without\n"
    "writing to it or waiting for the tray program; with no ledger yet, the\n"
    "tools' logs are read into one first.\n"
    "\n"
    "machines lists the machines of the folder this machine shares its usage\n"
    "through (Settings → Machines): each one's status (counted, stale, the\n"
    "same logs as another, or why its file is not counted), its last update,\n"
    "and its tokens and cost over the range.\n"
    "\n"
    "  --since DAY      the first day: YYYY-MM-DD, or Nd for the first of the\n"
    "                   last N days (1d is today); default 30d, for weekly and\n"
    "                   monthly 90d\n"
    "  --until DAY      the last day, written the same way; default today\n"
    "  --provider NAME  only claude, codex, grok or cursor; repeat it or\n"
    "                   separate names with commas for several\n"
    "  --format FORMAT  table (the default), json or csv\n"
    "  --machines this|all\n"
    "                   this machine's rows, or those of every machine that\n"
    "                   shares its usage with it, as the popover adds them up;\n"
    "                   default: the choice in Settings → Machines while\n"
    "                   sharing is on, else this\n"
    "  -h, --help       this text\n";

// The four format names and --follow are the words a user types. Renaming an option means changing
// this text and the parser together.
constexpr std::string_view status =
    "usage: tokvane status [--format plain|waybar|i3blocks|json] [--follow]\n"
    "\n"
    "What the status item shows: its text (\"58%\", or \"—\" while no limit is\n"
    "known), its tooltip, a class (normal, low, critical, or stale when the\n"
    "tray program has not written for half an hour or shows last known values)\n"
    "and the percentage left. Read from the snapshot the tray program writes\n"
    "and from its settings.\n"
    "\n"
    "  --format FORMAT  plain (the text alone, the default), waybar (a custom\n"
    "                   module's JSON), i3blocks (a block's JSON, for\n"
    "                   format=json) or json (every field)\n"
    "  --follow         a new line at each change, until the reader goes away\n"
    "  -h, --help       this text\n";

// Describes the on, off and bare forms and the 256-byte name limit as text. The settings path and
// the limits are stated here, not checked here.
constexpr std::string_view share =
    "usage: tokvane share [on [--folder DIR] [--name NAME] | off]\n"
    "\n"
    "Shares this machine's usage with your other machines through a folder a\n"
    "sync engine carries (Settings → Machines), or stops; alone, it shows how\n"
    "sharing is set. The settings file (~/.config/app.tokvane/defaults.json)\n"
    "keeps the choice: the tray program and tokvane-headless follow it while\n"
    "they run, and `tokvane report` reads it. Only the sharing keys change;\n"
    "a settings file that does not read whole is left as it is (status 1).\n"
    "\n"
    "  on               turn sharing on\n"
    "  off              turn it off (the folder and the name are kept)\n"
    "  --folder DIR     with on: the shared folder; default: the one set\n"
    "                   before, else ~/Sync\n"
    "  --name NAME      with on: this machine's name in the folder, plain text\n"
    "                   of at most 256 bytes; default: the one set before, else\n"
    "                   the host name\n"
    "  -h, --help       this text\n";

// The exit status 1 with one line when there is no display is what TrayRequests::open does when
// displayFound fails.
constexpr std::string_view open =
    "usage: tokvane open\n"
    "\n"
    "Shows the popover of the running tray program, starting the program when\n"
    "none runs: what a status bar's click runs. With no display to start it\n"
    "on, it says so in one line and exits with status 1.\n"
    "\n"
    "  -h, --help  this text\n";

// The exit status 1 when no tray program runs, or when the bus cannot be reached, is what
// TrayRequests::refresh returns in both cases.
constexpr std::string_view refresh =
    "usage: tokvane refresh\n"
    "\n"
    "Asks the running tray program to fetch the live limits now, as the\n"
    "widgets' refresh button does. When none runs (or there is no session\n"
    "bus), it says so in one line and exits with status 1.\n"
    "\n"
    "  -h, --help  this text\n";

// Lists the topics forTopic answers besides the general page. It must name the same commands as
// the branches below.
constexpr std::string_view help =
    "usage: tokvane help [COMMAND]\n"
    "\n"
    "The help of a command (report, status, share, open, refresh), or of\n"
    "tokvane.\n";

}  // namespace

// Each test is a whole-string match, so "Report" or "report " gets the general page. "help"
// returns the page of the help command itself, not the general one.
std::string HelpText::forTopic(std::string_view topic) {
  if (topic == "report") return std::string(report);
  if (topic == "status") return std::string(status);
  if (topic == "share") return std::string(share);
  if (topic == "open") return std::string(open);
  if (topic == "refresh") return std::string(refresh);
  if (topic == "help") return std::string(help);
  // The fallback for every other topic, the empty topic included.
  return std::string(general);
}

}  // namespace tokvane::cli
