/*
 * Converts the record of limit alerts already sent to and from a string-to-string map kept in user
 * defaults, and reads and writes that map. encode joins provider, level and window id with slashes
 * into each key, and stores the reset time as number text, or empty text when there is none.
 * decode splits each key at its first two slashes, so a window id may itself contain slashes. It
 * drops any entry whose parts or number do not parse.
 */
#include "TokvaneEngine/LimitAlerts/SentLimitAlerts.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace tokvane::SentLimitAlerts {

namespace {

std::string numberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  // Without a precision, to_chars writes the shortest text that reads back as the same double, so
  // parseNumber restores the exact reset time.
  return {buffer, result.ptr};
}

std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text must parse whole: "12.5x" and infinities or NaN are refused.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::map<std::string, std::string> encode(const std::vector<SentLimitAlert>& sent) {
  std::map<std::string, std::string> stored;
  for (const SentLimitAlert& record : sent) {
    const std::string name =
        std::string(rawValue(record.provider)) + "/" + std::string(rawValue(record.level)) + "/" + record.windowID;
    // Records sharing provider, level and window collapse into one key; the last one's reset time
    // wins.
    stored[name] = record.resetsAt ? numberText(record.resetsAt->secondsSinceReferenceDate) : std::string();
  }
  return stored;
}

std::vector<SentLimitAlert> decode(const std::map<std::string, std::string>& stored) {
  std::vector<SentLimitAlert> sent;
  for (const auto& [name, value] : stored) {
    const size_t first = name.find('/');
    const size_t second = first == std::string::npos ? std::string::npos : name.find('/', first + 1);
    // "p/l" has no second slash and "p/l/" has an empty window id; both are skipped.
    if (second == std::string::npos || second + 1 == name.size()) continue;
    const auto provider = providerFromRawValue(std::string_view(name).substr(0, first));
    const auto level = limitAlertLevelFromRawValue(std::string_view(name).substr(first + 1, second - first - 1));
    if (!provider || !level) continue;
    SentLimitAlert record{*provider, name.substr(second + 1), *level, std::nullopt};
    if (!value.empty()) {
      const auto seconds = parseNumber(value);
      // An unparsable reset time drops the whole entry rather than keeping it without one.
      if (!seconds) continue;
      record.resetsAt = Date{*seconds};
    }
    sent.push_back(std::move(record));
  }
  return sent;
}

std::vector<SentLimitAlert> read(const UserDefaults& defaults) {
  const auto value = defaults.object(key);
  if (!value) return {};
  const auto* stored = std::get_if<std::map<std::string, std::string>>(&*value);
  return stored ? decode(*stored) : std::vector<SentLimitAlert>{};
}

void write(UserDefaults& defaults, const std::vector<SentLimitAlert>& sent) {
  if (sent.empty()) {
    defaults.remove(key);
  } else {
    defaults.set(key, encode(sent));
  }
}

}  // namespace tokvane::SentLimitAlerts
