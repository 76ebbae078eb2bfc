#pragma once

#include <filesystem>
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
