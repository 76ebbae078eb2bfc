#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Parsers/LineRefusal.hpp"
#include "TokvaneCore/Usage/UsageEvent.hpp"

namespace tokvane {

// Reads a Grok session's "usage.json": one JSON document that grows turn by
// turn, so it is read whole and only the turns after the last one taken
// become events. Stateless; callable from any thread.
struct GrokUsageParser {
  struct Result {
    std::vector<UsageEvent> events;
    // The last turn that is finished for good: turns up to it need not be
    // read again. Equal to the caller's afterTurn when nothing advanced.
    int64_t lastTurn = 0;
    // Usage that broke a rule of LogJSON's and was left out: a model's entry
    // (its count or its name), or a whole turn (its time). The turn still
    // counts as finished.
    struct Refused {
      int64_t turn = 0;
      LineRefusal why = LineRefusal::count;
      friend bool operator==(const Refused&, const Refused&) = default;
    };
    std::vector<Refused> refused;

    friend bool operator==(const Result&, const Result&) = default;
  };

  // The events of the turns numbered above `afterTurn`, ordered by turn and,
  // within a turn, by model name. A file that does not parse or lacks a
  // session id or a proper turns array gives no events and `afterTurn`.
  // `now` is when the file is read. Never throws.
  static Result events(std::string_view data, int64_t afterTurn, Date now);
};

}  // namespace tokvane
