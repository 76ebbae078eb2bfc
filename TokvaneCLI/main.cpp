// tokvane: the command line. With no command (or an address, or one of Qt's
// options) it becomes the tray program, tokvane-tray, beside it.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "TokvaneCLI/Arguments/UsageError.hpp"
#include "TokvaneCLI/Launch/TrayProgram.hpp"
#include "TokvaneCore/Foundation/StandardOptions.hpp"

namespace {

constexpr const char* usage =
    "usage: tokvane [tokvane://open]\n"
    "\n"
    "Starts the Tokvane tray program.\n"
    "\n"
    "  -h, --help     this text\n"
    "      --version  the program's version\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace tokvane::cli;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (TrayProgram::takes(arguments)) {
    TrayProgram::exec(argv[0], arguments);
    std::fprintf(stderr, "tokvane: cannot start %s: %s\n", TrayProgram::path().c_str(), std::strerror(errno));
    return 1;
  }
  if (const auto status = tokvane::StandardOptions::answer(argc, argv, "tokvane", usage)) return *status;
  std::fprintf(stderr, "tokvane: unknown command '%s' (see tokvane --help)\n", arguments.front().c_str());
  return UsageError::exitStatus;
}
