#pragma once

namespace tokvane::cli {

// What a status bar's click asks of the tray program.
struct TrayRequests {
  // `tokvane open`: the running tray program shows its popover (asked over
  // the session bus, as a second launch asks it); when none runs, this
  // process becomes the tray program, started with tokvane://open, or, with
  // no display to start it on, says so in one line. Returns the exit status
  // (only when it did not become the tray program).
  static int open(const char* argv0);
  // `tokvane refresh`: posts the refresh request the widgets post, on which
  // the running tray program fetches the live limits now. Returns the exit
  // status: 1 when no tray program runs to hear it.
  static int refresh();
};

}  // namespace tokvane::cli
