#pragma once

#include <functional>
#include <memory>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneEngine/Runtime/Env.hpp"

namespace tokvane {

// Tells its owner when the local day may have changed, so that what the
// views and the snapshot show as "today" follows the calendar without new
// usage coming in: just after each local midnight, by a timer set for the
// next one; whenever the wall clock is set or the computer wakes, and
// whenever the system's zone changes, as Env::watchClock hears them (a
// timer counts running time, which none of those moves). A timer never
// waits longer than an hour, so that a change nobody told of (a runtime
// without a clock watch) is caught within the hour: no waking more often
// than that, but for the midnight itself.
//
// A zone change is handed to the calendar (Calendar::reloadZone) on the
// watch's thread the moment it is heard, before anything else, so that the
// first log line read after it lands on the new zone's day; every timer's
// wake reloads it too.
//
// Lives on the main thread, where `onChange` runs; made and dropped there.
class DayWatch : public std::enable_shared_from_this<DayWatch> {
 public:
  enum class Reason { timer, clockSet, zoneChanged };
  // The longest a timer waits.
  static constexpr double longestWait = 3600;

  static std::shared_ptr<DayWatch> start(Env& env, std::shared_ptr<const Calendar> calendar,
                                         std::function<void(Reason)> onChange);
  ~DayWatch();
  DayWatch(const DayWatch&) = delete;
  DayWatch& operator=(const DayWatch&) = delete;

  // Seconds from `now` to just after the next local midnight of
  // `calendar` (a second after it, so that a timer that fires a little
  // early still lands in the new day, or close enough to be set again for
  // it), at most longestWait and at least a second.
  static double delayToNextDay(Date now, const Calendar& calendar);

 private:
  DayWatch(Env& env, std::shared_ptr<const Calendar> calendar, std::function<void(Reason)> onChange);
  void arm();
  void wake(Reason reason);

  Env& env_;
  const std::shared_ptr<const Calendar> calendar_;
  const std::function<void(Reason)> onChange_;
  std::shared_ptr<Cancellable> timer_;
  std::unique_ptr<ClockWatch> clockWatch_;
};

}  // namespace tokvane
