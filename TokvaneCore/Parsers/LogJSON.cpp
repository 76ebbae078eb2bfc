/*
 * Reads the tools' log JSON in two layers. LineParser turns a whole text into a simdjson DOM
 * element, repairing and parsing again only when the first parse fails. The free functions each
 * read one key of a parsed object under the shared value rules. Every reader starts from field, so
 * a missing key or a parent that is not an object reads as absent, and each reader then decides
 * what absence means: 0 for count, false for flag, none for the rest. Elements and string views
 * point into the thread's parser, so they last only until it parses again or shrinks.
 */
#include "TokvaneCore/Parsers/LogJSON.hpp"

#include <cmath>
#include <cstring>

#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/JSONNumbers.hpp"
#include "TokvaneCore/Foundation/JSONStrings.hpp"

namespace tokvane::logjson {

namespace {

// at_key fails both for a missing key and for a parent that is not an object, and both read as
// absent.
std::optional<Element> field(Element object, std::string_view key) {
  Element value;
  if (object.at_key(key).get(value) != simdjson::SUCCESS) return std::nullopt;
  return value;
}

}  // namespace

std::optional<Element> LineParser::parse(std::string_view text, bool padded) {
  Element root;
  simdjson::error_code error;
  if (padded) {
    // The parser's reallocation flag is false, so it reads the caller's bytes and relies on the
    // padding the caller promised.
    error = parser_.parse(text.data(), text.size(), false).get(root);
  } else {
    scratch_.resize(text.size() + simdjson::SIMDJSON_PADDING);
    // An empty view may have a null data(), and memcpy from a null pointer is undefined even for
    // zero bytes.
    if (!text.empty()) std::memcpy(scratch_.data(), text.data(), text.size());
    std::memset(scratch_.data() + text.size(), 0, simdjson::SIMDJSON_PADDING);
    error = parser_.parse(scratch_.data(), text.size(), false).get(root);
  }
  if (error == simdjson::SUCCESS) return root;
  // Only a line that failed takes the slower road: its numbers beyond range
  // clamped, its lone surrogates and invalid UTF-8 replaced, as each failure
  // asks, and parsed again.
  std::optional<std::string> repaired;
  // Each pass repairs only the kind of fault the last error named, so a text holding both an
  // overflowing number and a bad string needs two passes before it parses.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Repairs build on each other: a later pass works on the already repaired text, not on the
    // original.
    const std::string_view current = repaired ? std::string_view(*repaired) : text;
    std::optional<std::string> next;
    if (error == simdjson::NUMBER_ERROR || error == simdjson::NUMBER_OUT_OF_RANGE) {
      next = JSONNumbers::clampOverflowingNumbers(current);
    } else if (error == simdjson::STRING_ERROR || error == simdjson::UTF8_ERROR) {
      next = JSONStrings::withInvalidTextReplaced(current);
    }
    // Any other error, or a repair that finds nothing to change, refuses the text.
    if (!next) return std::nullopt;
    repaired = std::move(next);
    scratch_.assign(repaired->begin(), repaired->end());
    const size_t length = scratch_.size();
    // The repaired text is copied into scratch_ because simdjson needs zeroed padding after the
    // last byte.
    scratch_.resize(length + simdjson::SIMDJSON_PADDING, '\0');
    error = parser_.parse(scratch_.data(), length, false).get(root);
    if (error == simdjson::SUCCESS) return root;
  }
  return std::nullopt;
}

void LineParser::shrink() {
  // capacity() is the largest text the parser has allocated for; only a fresh parser frees that
  // memory.
  if (parser_.capacity() > keptBytes) parser_ = simdjson::dom::parser();
  // Swapping with an empty vector gives its capacity back, which clear() would not.
  if (scratch_.capacity() > keptBytes) std::vector<char>().swap(scratch_);
}

LineParser& threadParser() {
  thread_local LineParser parser;
  return parser;
}

std::optional<int64_t> count(Element object, std::string_view key) {
  const auto value = field(object, key);
  if (!value) return 0;
  switch (value->type()) {
    case simdjson::dom::element_type::INT64: {
      // For example, 1000000000000 passes and 1000000000001 is refused.
      const int64_t whole = value->get_int64().value_unsafe();
      if (whole < 0 || whole > maxCount) return std::nullopt;
      return whole;
    }
    // simdjson yields UINT64 only above INT64_MAX, which is already beyond maxCount.
    case simdjson::dom::element_type::UINT64: return std::nullopt;  // beyond 2^63
    case simdjson::dom::element_type::DOUBLE: {
      // A number beyond double's range was clamped to the largest double on
      // parsing, far above maxCount; NaN fails every comparison.
      const double number = value->get_double().value_unsafe();
      // 7.0 and 1e3 read as 7 and 1000; 2.5 fails because trunc gives 2.
      if (!(number >= 0 && number <= static_cast<double>(maxCount)) || std::trunc(number) != number) {
        return std::nullopt;
      }
      return static_cast<int64_t>(number);
    }
    // true counts as 1 and false as 0.
    case simdjson::dom::element_type::BOOL: return value->get_bool().value_unsafe() ? 1 : 0;
    // null, strings, arrays and objects read as 0 and are not refused.
    default: return 0;
  }
}

bool isModelName(std::string_view name) { return name.size() <= maxModelNameBytes && JSONStrings::isPlainText(name); }

std::optional<double> number(Element object, std::string_view key) {
  const auto value = field(object, key);
  if (!value) return std::nullopt;
  switch (value->type()) {
    case simdjson::dom::element_type::INT64: return static_cast<double>(value->get_int64().value_unsafe());
    case simdjson::dom::element_type::UINT64: return static_cast<double>(value->get_uint64().value_unsafe());
    case simdjson::dom::element_type::DOUBLE: return value->get_double().value_unsafe();
    default: return std::nullopt;
  }
}

std::optional<double> amount(Element object, std::string_view key) {
  const auto value = number(object, key);
  if (!value || !JSONNumbers::isUsableAmount(*value)) return std::nullopt;
  return value;
}

std::optional<std::string_view> string(Element object, std::string_view key) {
  const auto value = field(object, key);
  std::string_view text;
  // The view points into the parser's string buffer.
  if (!value || value->get_string().get(text) != simdjson::SUCCESS) return std::nullopt;
  return text;
}

std::optional<Element> object(Element parent, std::string_view key) {
  const auto value = field(parent, key);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

bool flag(Element object, std::string_view key) {
  const auto value = field(object, key);
  if (!value) return false;
  switch (value->type()) {
    case simdjson::dom::element_type::BOOL: return value->get_bool().value_unsafe();
    // Only exactly 1 counts, so 2 or the string "true" read as false.
    case simdjson::dom::element_type::INT64: return value->get_int64().value_unsafe() == 1;
    case simdjson::dom::element_type::UINT64: return value->get_uint64().value_unsafe() == 1;
    case simdjson::dom::element_type::DOUBLE: return value->get_double().value_unsafe() == 1.0;
    default: return false;
  }
}

std::optional<Date> timestamp(Element object, std::string_view key) {
  const auto text = string(object, key);
  if (!text) return std::nullopt;
  return ISO8601::parse(*text);
}

}  // namespace tokvane::logjson
