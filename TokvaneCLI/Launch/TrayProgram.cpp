#include "TokvaneCLI/Launch/TrayProgram.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace tokvane::cli {

namespace {

// The options of Qt's GUI applications, as `-name` or `--name`.
constexpr std::array<std::string_view, 23> qtOptions = {"platform",      "platformpluginpath",
                                                        "platformtheme", "plugin",
                                                        "qmljsdebugger", "qwindowgeometry",
                                                        "qwindowicon",   "qwindowtitle",
                                                        "reverse",       "session",
                                                        "style",         "stylesheet",
                                                        "widgetcount",   "display",
                                                        "geometry",      "name",
                                                        "title",         "visual",
                                                        "ncols",         "cmap",
                                                        "nograb",        "dograb",
                                                        "sync"};

bool isQtOption(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  argument.remove_prefix(argument[1] == '-' ? 2 : 1);
  argument = argument.substr(0, argument.find('='));
  for (const std::string_view option : qtOptions) {
    if (argument == option) return true;
  }
  return false;
}

}  // namespace

bool TrayProgram::takes(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return true;
  const std::string& first = arguments.front();
  return first.rfind("tokvane:", 0) == 0 || isQtOption(first);
}

std::filesystem::path TrayProgram::path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return {};
  return self.parent_path() / fileName;
}

void TrayProgram::exec(const char* argv0, const std::vector<std::string>& arguments) {
  const std::filesystem::path program = path();
  if (program.empty()) {
    errno = ENOENT;
    return;
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(argv0));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

}  // namespace tokvane::cli
