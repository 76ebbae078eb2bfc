#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tokvane::cli {

// The tray program, `tokvane-tray`, which sits beside this program (in the
// build's bin/ as in an installed bin/), found through /proc/self/exe so
// that neither the working folder nor PATH matters.
struct TrayProgram {
  static constexpr std::string_view fileName = "tokvane-tray";

  // Whether these arguments (without the program's name) are a start of the
  // tray program: none at all, an address of the "tokvane" scheme, or one of
  // the options Qt's applications take (-platform xcb, -name N, ...).
  static bool takes(const std::vector<std::string>& arguments);

  // The environment as the tray program would read it: a variable's value,
  // none when it is not set.
  using Environment = std::function<std::optional<std::string>(const char* name)>;
  // The process's own environment.
  static Environment processEnvironment();

  // Whether Qt would find a display to start the tray program on with these
  // arguments in this environment: a platform chosen (-platform, else
  // QT_QPA_PLATFORM) that needs none (offscreen, vnc, eglfs ...), or an X
  // display (DISPLAY) for xcb, or a Wayland one (WAYLAND_DISPLAY, or the
  // default socket wayland-0 under XDG_RUNTIME_DIR) for wayland. With no
  // platform chosen, either of the two. Without one Qt aborts the program
  // with a page of text, so `tokvane` says so in one line instead.
  static bool displayFound(const std::vector<std::string>& arguments, const Environment& environment);
  // The line said then (after "tokvane: " and what was asked).
  static std::string noDisplayText();

  // The tray program beside the running executable; empty when the running
  // executable cannot be found.
  static std::filesystem::path path();

  // Replaces this process with the tray program, `arguments` after the name
  // this program was started by (so the process keeps its id, and the
  // windows' instance name stays "tokvane"). Returns only on failure, with
  // errno set.
  static void exec(const char* argv0, const std::vector<std::string>& arguments);
};

}  // namespace tokvane::cli
