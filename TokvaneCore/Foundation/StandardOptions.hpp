#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tokvane {

// The two options every installed program answers before it needs a
// display, a bus or a file: --help (or -h) and --version. Plain text on
// standard output, exit status 0.
struct StandardOptions {
  enum class Answer { help, version };

  // What the arguments (without the program's name) ask of the two: help
  // when any of them is --help or -h, else the version when any is
  // --version; none otherwise. Arguments after a lone "--" are not options.
  static std::optional<Answer> requested(const std::vector<std::string_view>& arguments);

  // "<program> <version>" and a line feed: what --version prints.
  static std::string versionLine(std::string_view program);

  // Answers the two options when asked: prints `usage` (a text ending in a
  // line feed) for --help, versionLine(program) for --version, and returns
  // the exit status (0, or 1 when standard output cannot be written);
  // none when neither was asked, so the program goes on.
  static std::optional<int> answer(int argc, char** argv, std::string_view program, std::string_view usage);
};

}  // namespace tokvane
