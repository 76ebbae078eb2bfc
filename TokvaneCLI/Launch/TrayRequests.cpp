/*
 * Implements the open and refresh commands on top of SessionBus. Both first ask whether some
 * connection owns the tray program's application id. open then sends that owner an Open call, and
 * refresh emits the refresh signal. When the bus cannot be used, or no owner exists, open turns
 * this process into the tray program, while refresh fails with status 1.
 */
#include "TokvaneCLI/Launch/TrayRequests.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCLI/Launch/SessionBus.hpp"
#include "TokvaneCLI/Launch/TrayProgram.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"

namespace tokvane::cli {

int TrayRequests::open(const char* argv0) {
  // Holds the reason the bus could not be used. It is printed only if the tray program is then
  // started.
  std::optional<std::string> noBus;
  try {
    SessionBus bus;
    // When the Open call throws, its text is kept in noBus as well, and open goes on to start a
    // tray program.
    if (bus.hasOwner(BusNames::applicationID)) {
      bus.openURIs(BusNames::applicationID, BusNames::applicationPath, {BusNames::openURL});
      return 0;
    }
  } catch (const std::exception& error) {
    noBus = error.what();
  }
  const std::vector<std::string> arguments = {BusNames::openURL};
  if (!TrayProgram::displayFound(arguments, TrayProgram::processEnvironment())) {
    std::fprintf(stderr, "tokvane: open: %s\n", TrayProgram::noDisplayText().c_str());
    return 1;
  }
  // Without a bus to ask, the tray program started below runs on its own
  // and opens its popover all the same.
  if (noBus) std::fprintf(stderr, "tokvane: open: %s; starting the tray program\n", noBus->c_str());
  // This returns only when execv failed.
  TrayProgram::exec(argv0, arguments);
  std::fprintf(stderr, "tokvane: open: cannot start %s: %s\n", TrayProgram::path().c_str(), std::strerror(errno));
  return 1;
}

int TrayRequests::refresh() {
  try {
    SessionBus bus;
    // refresh never starts the tray program; with no owner it ends with status 1.
    if (!bus.hasOwner(BusNames::applicationID)) {
      std::fprintf(stderr, "tokvane: refresh: the tray program is not running (tokvane starts it)\n");
      return 1;
    }
    bus.emitSignal(BusNames::notificationsPath, BusNames::notificationsInterface, BusNames::notificationsSignal,
                   BusNames::refreshNotification);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tokvane: refresh: %s\n", error.what());
    return 1;
  }
}

}  // namespace tokvane::cli
