/*
 * Decides whether the clock is believed by comparing the present time with the last recorded sight
 * of it. `read` returns the record updated to `now` together with a verdict, and `logLine` turns
 * the two verdicts that change the prune's state into a log line.
 */
#include "TokvaneEngine/Model/ClockTrust.hpp"

#include <cmath>
#include <cstdio>

#include "TokvaneCore/Foundation/ISO8601.hpp"

namespace tokvane {

ClockTrust::Reading ClockTrust::read(const Record& before, Date now) {
  Reading reading;
  reading.record = before;
  // seenAt becomes `now` whatever the verdict, so each gap is measured from the previous read.
  reading.record.seenAt = now;
  const std::optional<Date>& seen = before.seenAt;
  const std::optional<Date>& jump = before.jumpSeenAt;
  // A non-finite stored time is never taken for a jump.
  if (seen && std::isfinite(seen->secondsSinceReferenceDate) && now - *seen > maxGap) {
    reading.record.jumpSeenAt = now;
    reading.verdict = Verdict::jumpedAhead;
    reading.jump = now - *seen;
    return reading;
  }
  // With no jump pending, the reading keeps its default verdict.
  if (!jump) return reading;
  // A jump undone: the clock is back before the moment it was first seen
  // ahead. One that held long enough is believed from now on.
  if (!std::isfinite(jump->secondsSinceReferenceDate) || now < *jump || now - *jump >= confirmation) {
    reading.record.jumpSeenAt.reset();
    reading.verdict = Verdict::believedAgain;
    return reading;
  }
  reading.verdict = Verdict::waiting;
  return reading;
}

std::optional<std::string> ClockTrust::logLine(const Reading& reading, const Record& before) {
  switch (reading.verdict) {
    case Verdict::jumpedAhead: {
      char days[32];
      // For example, a jump of 172800 seconds prints as "2.0".
      std::snprintf(days, sizeof days, "%.1f", reading.jump / 86400);
      return "Tokvane: the clock is " + std::string(days) + " days ahead of when it was last seen (" +
             ISO8601::format(*before.seenAt) +
             "); the ledger is not pruned until the clock has run on from there for a day";
    }
    case Verdict::believedAgain:
      return std::string(
          "Tokvane: the clock has run on for a day since it moved ahead, or went back; the ledger is "
          "pruned again");
    // These verdicts log nothing.
    case Verdict::believed:
    case Verdict::waiting: break;
  }
  return std::nullopt;
}

}  // namespace tokvane
