// tokvane: the command line (TokvaneCLI/Help/HelpText.cpp says what it
// offers). With no command, an address or one of Qt's options it becomes
// the tray program, tokvane-tray, beside it.

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TokvaneCLI/Arguments/Invocation.hpp"
#include "TokvaneCLI/Arguments/UsageError.hpp"
#include "TokvaneCLI/Help/HelpText.hpp"
#include "TokvaneCLI/Launch/TrayProgram.hpp"
#include "TokvaneCLI/Launch/TrayRequests.hpp"
#include "TokvaneCLI/Report/ReportCommand.hpp"
#include "TokvaneCLI/Share/ShareCommand.hpp"
#include "TokvaneCLI/Status/StatusCommand.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/StandardOptions.hpp"
#include "TokvaneCore/Foundation/XDGPaths.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"

namespace {

using namespace tokvane;
using namespace tokvane::cli;

// Ends the process once its output is out, without taking down what it
// built: a report's rows and its ledger connection go with the process.
[[noreturn]] void endWith(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

int print(const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

// Colour only on a terminal, never when NO_COLOR is set (to anything but
// the empty text) or the terminal says it has none.
bool colourOn(int fd) {
  const char* noColour = std::getenv("NO_COLOR");
  const char* term = std::getenv("TERM");
  return isatty(fd) && !(noColour && *noColour) && !(term && std::strcmp(term, "dumb") == 0);
}

// The columns a table fits: COLUMNS when it holds a number, else the
// terminal's width; no limit off a terminal.
std::size_t tableWidth(int fd) {
  if (const char* columns = std::getenv("COLUMNS"); columns && *columns) {
    char* end = nullptr;
    const long value = std::strtol(columns, &end, 10);
    if (*end == '\0' && value > 0 && value < 100000) return static_cast<std::size_t>(value);
  }
  winsize size{};
  if (isatty(fd) && ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

// What the command line asks, done; returns the exit status (or does not
// return, having become the tray program).
int run(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  Invocation invocation;
  try {
    invocation = Invocation::parse(arguments);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "tokvane: %s\n", error.what());
    return UsageError::exitStatus;
  }

  switch (invocation.action) {
    case Invocation::Action::startTray:
      if (!TrayProgram::displayFound(invocation.trayArguments, TrayProgram::processEnvironment())) {
        std::fprintf(stderr, "tokvane: %s\n", TrayProgram::noDisplayText().c_str());
        return 1;
      }
      TrayProgram::exec(argv[0], invocation.trayArguments);
      std::fprintf(stderr, "tokvane: cannot start %s: %s\n", TrayProgram::path().c_str(), std::strerror(errno));
      return 1;
    case Invocation::Action::help: return print(HelpText::forTopic(invocation.topic));
    case Invocation::Action::version: return print(StandardOptions::versionLine("tokvane"));
    case Invocation::Action::report: {
      const LocalCalendar calendar;
      const ReportCommand::Surroundings surroundings{XDGPaths::dataHome(),
                                                     XDGPaths::home(),
                                                     JSONFileUserDefaults::defaultFile(),
                                                     calendar,
                                                     Date::now(),
                                                     stdout,
                                                     stderr,
                                                     colourOn(STDOUT_FILENO),
                                                     tableWidth(STDOUT_FILENO),
                                                     isatty(STDERR_FILENO) != 0};
      return ReportCommand::run(invocation.report, surroundings);
    }
    case Invocation::Action::status:
      return StatusCommand::run(
          invocation.status,
          {SnapshotStore::appGroupContainer(), JSONFileUserDefaults::defaultFile(), XDGPaths::home(), STDOUT_FILENO});
    case Invocation::Action::share:
      return ShareCommand::run(invocation.share, {JSONFileUserDefaults::defaultFile(), stdout, stderr});
    case Invocation::Action::open: return TrayRequests::open(argv[0]);
    case Invocation::Action::refresh: return TrayRequests::refresh();
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) { endWith(run(argc, argv)); }
