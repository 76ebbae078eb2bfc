#pragma once

#include <string>
#include <vector>

#include "TokvaneCLI/Report/ReportRequest.hpp"
#include "TokvaneCLI/Share/ShareRequest.hpp"
#include "TokvaneCLI/Status/StatusRequest.hpp"

namespace tokvane::cli {

// What one run of `tokvane` is asked to do, read from its arguments.
struct Invocation {
  enum class Action {
    startTray,  // no command, an address or a Qt option: the tray program
    help,       // --help, -h, `help [COMMAND]`, `COMMAND --help`
    version,    // --version
    report,
    status,
    share,
    open,
    refresh,
  };

  Action action = Action::startTray;
  // For help: the command asked about ("report", ...), empty for all.
  std::string topic;
  // For startTray: every argument, handed on unchanged.
  std::vector<std::string> trayArguments;
  ReportRequest report;
  StatusRequest status;
  ShareRequest share;

  // The arguments without the program's name. Throws UsageError, whose text
  // names the bad value ("unknown command 'x'", "report: --since: 'x' is
  // not a day ..."), for anything it does not understand.
  static Invocation parse(const std::vector<std::string>& arguments);

  // The commands, in the order the help lists them.
  static const std::vector<std::string>& commands();

  friend bool operator==(const Invocation&, const Invocation&) = default;
};

}  // namespace tokvane::cli
