// tokvane-tray: the tray program, which `tokvane` with no command starts.

#include "Tokvane/App/TokvaneApplication.hpp"
#include "TokvaneCore/Foundation/StandardOptions.hpp"

namespace {

constexpr const char* usage =
    "usage: tokvane-tray [tokvane://open]\n"
    "\n"
    "The Tokvane tray program: the status item, its popover, the settings and\n"
    "the first-run window. One runs per user; starting it again (with no\n"
    "address, or with tokvane://open) shows the popover of the running one.\n"
    "`tokvane` with no command starts it; see tokvane(1) for the command line.\n"
    "\n"
    "  -h, --help     this text\n"
    "      --version  the program's version\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt looks for a display.
  if (const auto status = tokvane::StandardOptions::answer(argc, argv, "tokvane-tray", usage)) return *status;
  return tokvane::runTokvane(argc, argv, {});
}
