/*
 * Looks for substrings that each tool's usage lines contain, so lines without them can be skipped
 * before any JSON is parsed.
 */
#include "TokvaneCore/Parsers/LogLineFilter.hpp"

#include <string.h>

namespace tokvane {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
  return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace

bool LogLineFilter::claude(std::string_view line) { return contains(line, "\"usage\""); }

bool LogLineFilter::codex(std::string_view line) {
  // Any one of the four names is enough.
  static constexpr std::string_view needles[] = {"token_usage_record", "token_count", "turn_context", "session_meta"};
  for (const auto needle : needles) {
    if (contains(line, needle)) return true;
  }
  return false;
}

}  // namespace tokvane
