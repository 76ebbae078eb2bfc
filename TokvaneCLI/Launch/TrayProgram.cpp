/*
 * Decides whether a command line belongs to the tray program, checks whether Qt would find a
 * display to run it on, and replaces this process with it. takes looks only at the first argument.
 * displayFound follows Qt's choice of platform, from the arguments and then an Environment
 * function rather than getenv directly, so any source of variables can be passed. exec finds
 * tokvane-tray beside the running executable through path and calls execv, and it returns only
 * when that fails.
 */
#include "TokvaneCLI/Launch/TrayProgram.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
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

// Accepts -name, --name and either form with "=value". For example, "--platform=xcb" loses "--"
// and is then cut at '=' to "platform". A lone "-" fails the size check, "--" leaves an empty
// name, and neither matches.
bool isQtOption(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  argument.remove_prefix(argument[1] == '-' ? 2 : 1);
  argument = argument.substr(0, argument.find('='));
  for (const std::string_view option : qtOptions) {
    if (argument == option) return true;
  }
  return false;
}

// An empty variable, such as `DISPLAY=`, counts as unset.
bool isSet(const std::optional<std::string>& value) { return value && !value->empty(); }

// Whether one of Qt's platforms can start here: xcb with an X display,
// wayland with a Wayland socket; any other needs no display of the
// session's (offscreen, minimal, vnc, eglfs, linuxfb ...).
bool platformStarts(std::string_view platform, const TrayProgram::Environment& environment) {
  // Only the name before ':' is tested, so "xcb:opt" is treated as xcb.
  platform = platform.substr(0, platform.find(':'));
  if (platform == "xcb") return isSet(environment("DISPLAY"));
  // This is a prefix match, so any platform whose name starts with "wayland" is treated as
  // Wayland.
  if (platform.rfind("wayland", 0) == 0) {
    if (isSet(environment("WAYLAND_DISPLAY"))) return true;
    const std::optional<std::string> runtime = environment("XDG_RUNTIME_DIR");
    std::error_code error;
    // The error_code overload makes an unreadable runtime folder count as no socket, instead of
    // throwing.
    return isSet(runtime) && std::filesystem::exists(std::filesystem::path(*runtime) / "wayland-0", error);
  }
  // Any other name, an unknown one included, is taken as able to start.
  return true;
}

}  // namespace

TrayProgram::Environment TrayProgram::processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

bool TrayProgram::displayFound(const std::vector<std::string>& arguments, const Environment& environment) {
  // Qt's own order: -platform, then QT_QPA_PLATFORM, then X11 or Wayland by
  // what the session offers; a list ("wayland;xcb") tries each in turn.
  std::optional<std::string> chosen;
  // The i + 1 bound ignores a trailing -platform that has no value. When the option is repeated,
  // the last pair wins.
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-platform" || arguments[i] == "--platform") chosen = arguments[i + 1];
  }
  if (!isSet(chosen)) chosen = environment("QT_QPA_PLATFORM");
  // When nothing is chosen, the result is true if either X11 or Wayland is available.
  if (!isSet(chosen)) return platformStarts("xcb", environment) || platformStarts("wayland", environment);
  std::string_view list = *chosen;
  // Tries each entry separated by ';' in order. For example, "wayland;xcb" with only DISPLAY set
  // fails wayland and succeeds on xcb.
  while (true) {
    const std::size_t end = list.find(';');
    if (platformStarts(list.substr(0, end), environment)) return true;
    if (end == std::string_view::npos) return false;
    list.remove_prefix(end + 1);
  }
}

std::string TrayProgram::noDisplayText() {
  return "no display to start the tray program on (neither DISPLAY nor WAYLAND_DISPLAY is set); report and status "
         "need none";
}

bool TrayProgram::takes(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return true;
  const std::string& first = arguments.front();
  return first.rfind("tokvane:", 0) == 0 || isQtOption(first);
}

std::filesystem::path TrayProgram::path() {
  std::error_code error;
  // /proc/self/exe names the executable itself, whatever relative path or link it was started by.
  // If the link cannot be read, the result is empty.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || self.empty()) return {};
  return self.parent_path() / fileName;
}

void TrayProgram::exec(const char* argv0, const std::vector<std::string>& arguments) {
  const std::filesystem::path program = path();
  if (program.empty()) {
    // Sets ENOENT so the caller's strerror reports a missing file, as a failed execv of a missing
    // file would.
    errno = ENOENT;
    return;
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  // argv[0] is handed on unchanged, so the tray process runs under the name this program was
  // started by.
  argv.push_back(const_cast<char*>(argv0));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // execv needs the null terminator. The const_casts only meet its char* array signature.
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
}

}  // namespace tokvane::cli
