#pragma once

#include <optional>
#include <string_view>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Parsers/LineRefusal.hpp"
#include "TokvaneCore/Usage/UsageEvent.hpp"

namespace tokvane {

// Turns one line of a Claude Code session log into a usage event. Only an
// "assistant" line whose message carries a "usage" object counts; every
// other line, and every malformed or partial one, yields nothing. A line
// that reads as usage but breaks a rule of LogJSON's (a count, a time too
// far ahead, a model name) is refused, and says why. Each line stands alone:
// the parser keeps no state and never throws.
struct ClaudeLogParser {
  struct Line {
    std::optional<UsageEvent> event;
    std::optional<LineRefusal> refused;
    friend bool operator==(const Line&, const Line&) = default;
  };

  // `line` is one log line without its line feed; `now` is when it is read.
  // With `padded`, the caller guarantees simdjson::SIMDJSON_PADDING readable
  // bytes after it (as JSONLTail::Reader does), and the line is parsed in
  // place.
  static Line read(std::string_view line, Date now, bool padded = false) noexcept;
  // The event alone.
  static std::optional<UsageEvent> event(std::string_view line, Date now, bool padded = false) noexcept {
    return read(line, now, padded).event;
  }
};

}  // namespace tokvane
