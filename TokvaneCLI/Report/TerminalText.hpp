#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tokvane::cli {

// UTF-8 text as a terminal lays it out, for the tables' columns.
struct TerminalText {
  // The columns the text takes: two for a wide character (Chinese,
  // Japanese and Korean characters, fullwidth forms, most emoji), none for a
  // combining mark, one for any other (a byte that is not UTF-8 included),
  // by the C library's tables for Unicode, whatever the process's locale.
  static std::size_t width(std::string_view text);
  // The text in at most `columns` columns: as it is when it fits, else its
  // first whole characters and "…".
  static std::string elided(std::string_view text, std::size_t columns);
};

}  // namespace tokvane::cli
