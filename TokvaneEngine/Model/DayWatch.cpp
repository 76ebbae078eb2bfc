#include "TokvaneEngine/Model/DayWatch.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tokvane {

std::shared_ptr<DayWatch> DayWatch::start(Env& env, std::shared_ptr<const Calendar> calendar,
                                          std::function<void(Reason)> onChange) {
  std::shared_ptr<DayWatch> watch(new DayWatch(env, std::move(calendar), std::move(onChange)));
  std::weak_ptr<DayWatch> weak = watch;
  const std::shared_ptr<const Calendar> zone = watch->calendar_;
  Env* runtime = &env;
  watch->clockWatch_ = env.watchClock([weak, zone, runtime](ClockChange change) {
    // On the watch's thread: the zone first, so that nothing reads a day
    // in the old one once the change is heard.
    if (change == ClockChange::zone) zone->reloadZone();
    const Reason reason = change == ClockChange::zone ? Reason::zoneChanged : Reason::clockSet;
    runtime->postToMain([weak, reason] {
      if (auto self = weak.lock()) self->wake(reason);
    });
  });
  watch->arm();
  return watch;
}

DayWatch::DayWatch(Env& env, std::shared_ptr<const Calendar> calendar, std::function<void(Reason)> onChange)
    : env_(env), calendar_(std::move(calendar)), onChange_(std::move(onChange)) {}

DayWatch::~DayWatch() {
  if (timer_) timer_->cancel();
  clockWatch_.reset();
}

double DayWatch::delayToNextDay(Date now, const Calendar& calendar) {
  // A day lasts 23 to 25 hours: 36 hours after the start of today lies
  // inside tomorrow, whose start follows.
  const auto today = calendar.startOfDay(now);
  const auto tomorrow = today ? calendar.startOfDay(*today + 36 * 3600.0) : std::nullopt;
  if (!tomorrow) return longestWait;
  const double delay = *tomorrow - now + 1;
  if (!std::isfinite(delay)) return longestWait;
  return std::clamp(delay, 1.0, longestWait);
}

void DayWatch::arm() {
  if (timer_) timer_->cancel();
  std::weak_ptr<DayWatch> weak = weak_from_this();
  timer_ = env_.scheduleOnMain(delayToNextDay(env_.now(), *calendar_), [weak] {
    if (auto self = weak.lock()) self->wake(Reason::timer);
  });
}

void DayWatch::wake(Reason reason) {
  // A change of the zone nobody told of (the zone's own file updated) is
  // taken up here within the hour.
  calendar_->reloadZone();
  arm();
  onChange_(reason);
}

}  // namespace tokvane
