#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tokvane::JSONStrings {

// A JavaScript program that cuts a text inside a surrogate pair writes a
// lone surrogate escape ("\ud83d"): valid JSON, but no Unicode text, so a
// strict parser rejects the whole line. Invalid UTF-8 bytes inside a string
// are rejected the same way. One cut text must not hide the rest of a line:
// this rewrites every lone surrogate escape inside a string as "\ufffd" and
// every byte that is not part of a valid UTF-8 sequence as U+FFFD, leaving
// everything else as it was. Returns none when nothing needed rewriting.
std::optional<std::string> withInvalidTextReplaced(std::string_view json);

// Whether a decoded string is plain text, fit to be kept and shown as a
// name: valid UTF-8 without control characters (U+0000...U+001F, U+007F,
// U+0080...U+009F), without the characters that reorder text around them
// (U+202A...U+202E, U+2066...U+2069), and without U+FFFD, which is what
// invalid text reads as after withInvalidTextReplaced.
bool isPlainText(std::string_view text);

}  // namespace tokvane::JSONStrings
