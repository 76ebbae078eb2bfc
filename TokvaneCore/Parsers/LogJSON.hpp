#pragma once

#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Date.hpp"

// Reading the tools' log JSON: a validating parse of a whole line or file
// (never a lazy one that could accept a malformed tail) and the value rules
// the parsers share.
namespace tokvane::logjson {

using Element = simdjson::dom::element;

// One parser per thread; its buffers are reused from line to line.
class LineParser {
 public:
  // Parses `text` completely. With `padded`, the caller guarantees that
  // simdjson::SIMDJSON_PADDING readable bytes follow the text, so it is parsed
  // in place; otherwise it is copied into a reused padded buffer. A number
  // beyond what the parser holds (1e400, a 30-digit integer) does not reject
  // the text: such numbers are read as the largest value of their sign. Nor
  // does a lone surrogate escape or an invalid UTF-8 byte in a string: each
  // reads as U+FFFD. A text that parses at once takes none of these steps.
  // The element stays valid until the next call on this parser.
  std::optional<Element> parse(std::string_view text, bool padded = false);

  // Lets go of the memory a text larger than `keptBytes` needed (the parser
  // keeps what its largest text took, in proportion to its length), once
  // the elements of the last parse are done with.
  void shrink();
  static constexpr size_t keptBytes = size_t{4} << 20;

 private:
  simdjson::dom::parser parser_;
  std::vector<char> scratch_;
};

// The calling thread's parser.
LineParser& threadParser();

// The rules every parser holds a line's usage to. A line that breaks one is
// malformed (LineRefusal) and yields no usage.

// The largest token count one line may report: no request, nor a session's
// running total, comes near it.
inline constexpr int64_t maxCount = 1'000'000'000'000;
// How far past the time a line is read its usage may be dated.
inline constexpr double maxSecondsAhead = 86400;
// The longest model name kept, in bytes.
inline constexpr size_t maxModelNameBytes = 256;

// A count: a JSON number that is a whole number from 0 to maxCount (7.0 and
// 1e3 are whole), or a boolean as 1 or 0; a missing key, null, a string or
// any other non-number reads as 0. None for a number that is not such a count
// (negative, fractional, beyond maxCount, or beyond what JSON numbers hold).
std::optional<int64_t> count(Element object, std::string_view key);
// Reads the counts of one line, noting whether any was not a count (which
// then reads as 0): check refused() once all are read.
class Counts {
 public:
  int64_t operator()(Element object, std::string_view key) {
    const auto value = count(object, key);
    if (!value) refused_ = true;
    return value.value_or(0);
  }
  bool refused() const { return refused_; }

 private:
  bool refused_ = false;
};
// Whether usage dated `time` and read at `now` is dated too far ahead.
inline bool isTooFarAhead(Date time, Date now) { return time > now + maxSecondsAhead; }
// Whether a model name may be kept: at most maxModelNameBytes of plain text
// (JSONStrings::isPlainText).
bool isModelName(std::string_view name);
// A JSON number (integer or not) as a double; none when missing or not a number.
std::optional<double> number(Element object, std::string_view key);
// A JSON number that is finite and within range; none otherwise.
std::optional<double> amount(Element object, std::string_view key);
std::optional<std::string_view> string(Element object, std::string_view key);
std::optional<Element> object(Element object, std::string_view key);
// True when the value is the JSON true or the number 1.
bool flag(Element object, std::string_view key);
// The value under `key` parsed as an ISO 8601 internet date-time.
std::optional<Date> timestamp(Element object, std::string_view key);

}  // namespace tokvane::logjson
