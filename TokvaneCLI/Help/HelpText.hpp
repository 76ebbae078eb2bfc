#pragma once

#include <string>
#include <string_view>

namespace tokvane::cli {

// The plain-text help of the command line, as --help, `help COMMAND` and
// `COMMAND --help` print it.
struct HelpText {
  // The help of one command ("report", ...), or of the whole program when
  // `topic` is empty. Ends with a line feed.
  static std::string forTopic(std::string_view topic);
};

}  // namespace tokvane::cli
