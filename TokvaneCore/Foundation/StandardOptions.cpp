/*
 * Answers --help and --version before a program does anything else: answer() collects the
 * arguments after the program name, requested() picks the option asked for, and the matching text
 * goes to standard output along with an exit status.
 */
#include "TokvaneCore/Foundation/StandardOptions.hpp"

#include <cstdio>
#include <string>

#include "TokvaneCore/Foundation/BuildInfo.hpp"

namespace tokvane {

std::optional<StandardOptions::Answer> StandardOptions::requested(const std::vector<std::string_view>& arguments) {
  bool version = false;
  for (const std::string_view argument : arguments) {
    // A lone "--" ends option scanning, so a "--help" that comes after it is left for the program
    // to handle.
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") return Answer::help;
    // --version is only noted here, so a later -h still wins: "--version -h" prints help.
    if (argument == "--version") version = true;
  }
  if (version) return Answer::version;
  return std::nullopt;
}

std::string StandardOptions::versionLine(std::string_view program) {
  return std::string(program) + " " + BuildInfo::versionText() + "\n";
}

std::optional<int> StandardOptions::answer(int argc, char** argv, std::string_view program, std::string_view usage) {
  std::vector<std::string_view> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  const std::optional<Answer> asked = requested(arguments);
  if (!asked) return std::nullopt;
  const std::string text = *asked == Answer::help ? std::string(usage) : versionLine(program);
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // Returns 1 if the write came up short or the flush failed.
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace tokvane
