#pragma once

#include <optional>
#include <string>

#include "TokvaneCore/Foundation/Date.hpp"

namespace tokvane {

// Whether the wall clock can be believed enough to delete history by it.
//
// A prune deletes the days that lie 90 days behind the clock, and what it
// deletes never comes back. A clock that is ahead (set wrong by hand, a
// virtual machine started with a stale offset, a battery-less board before
// the network sets it) would delete days that are not old at all. So the
// engine remembers the last time it saw the clock (kept across launches):
// - a clock that moved on by at most `maxGap` since then is believed;
// - one that moved on by more (a jump ahead, or the computer off or asleep
//   that long: the two cannot be told apart) is believed only once it has
//   run on from there for `confirmation` without moving so again;
// - one that went back is believed at once: a clock behind deletes less. A
//   jump that is undone (the clock back before the moment the jump was
//   seen) ends the wait at once too.
// What the prune may delete is bounded anyway by the newest usage the
// ledger holds (see AppModel::pruneIfDue); this guards the days after it,
// which a clock that runs ahead while the tools log with it would reach.
class ClockTrust {
 public:
  static constexpr double maxGap = 86400;
  static constexpr double confirmation = 86400;

  // What is remembered.
  struct Record {
    // The last time the clock was seen.
    std::optional<Date> seenAt;
    // When the clock was first seen after its latest jump ahead; none while
    // no jump waits to be believed.
    std::optional<Date> jumpSeenAt;
    bool operator==(const Record&) const = default;
  };

  enum class Verdict {
    believed,
    // It moved ahead by more than maxGap just now; not believed.
    jumpedAhead,
    // A jump ahead was seen less than `confirmation` ago; not believed.
    waiting,
    // A jump ahead has held for `confirmation` (or was undone); believed again.
    believedAgain,
  };

  struct Reading {
    Record record;
    Verdict verdict = Verdict::believed;
    // For jumpedAhead: how far ahead of the last time seen, in seconds.
    double jump = 0;
    bool believed() const { return verdict == Verdict::believed || verdict == Verdict::believedAgain; }
  };

  // The clock read at `now`, after `before`.
  static Reading read(const Record& before, Date now);

  // The log line a reading calls for: a jump ahead (and why the prune
  // waits), and the end of a wait; none otherwise.
  static std::optional<std::string> logLine(const Reading& reading, const Record& before);
};

}  // namespace tokvane
