#include "platform/linux/SystemClockWatch.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "TokvaneCore/Foundation/RetryOnEINTR.hpp"

namespace tokvane {

namespace {

// What a change of the zone file's name looks like: a new link renamed over
// it (IN_MOVED_TO), a link or file made anew (IN_CREATE), a copy written
// over it (IN_CLOSE_WRITE), its mode or owner changed (IN_ATTRIB). Its
// removal alone changes nothing worth telling: a new one follows.
constexpr uint32_t zoneEvents = IN_MOVED_TO | IN_CREATE | IN_CLOSE_WRITE | IN_ATTRIB;

}  // namespace

std::unique_ptr<SystemClockWatch> SystemClockWatch::start(ClockChangeCallback onChange,
                                                          const std::filesystem::path& zoneFile) {
  FileDescriptor timer(timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  FileDescriptor inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  std::filesystem::path folder = zoneFile.parent_path();
  if (folder.empty()) folder = ".";
  if (inotify && inotify_add_watch(inotify.get(), folder.c_str(), zoneEvents | IN_ONLYDIR) < 0) inotify.reset();
  if (!timer && !inotify) return nullptr;
  FileDescriptor wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake) return nullptr;
  std::unique_ptr<SystemClockWatch> watch(new SystemClockWatch(std::move(timer), std::move(inotify), std::move(wake),
                                                               zoneFile.filename().string(), std::move(onChange)));
  watch->armTimer();
  watch->thread_ = std::thread([self = watch.get()] {
    pthread_setname_np(pthread_self(), threadName);
    self->run();
  });
  return watch;
}

SystemClockWatch::SystemClockWatch(FileDescriptor timer, FileDescriptor inotify, FileDescriptor wake,
                                   std::string zoneName, ClockChangeCallback onChange)
    : timer_(std::move(timer)),
      inotify_(std::move(inotify)),
      wake_(std::move(wake)),
      zoneName_(std::move(zoneName)),
      onChange_(std::move(onChange)) {}

SystemClockWatch::~SystemClockWatch() {
  const uint64_t one = 1;
  (void)retryOnEINTR([&] { return ::write(wake_.get(), &one, sizeof one); });
  if (thread_.joinable()) thread_.join();
}

void SystemClockWatch::armTimer() {
  if (!timer_) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // A hundred years on: it never fires, it is only there to be cancelled.
  itimerspec far{};
  far.it_value.tv_sec = now.tv_sec + time_t{100} * 365 * 86400;
  if (timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far, nullptr) != 0) timer_.reset();
}

void SystemClockWatch::run() {
  for (;;) {
    pollfd fds[3] = {{wake_.get(), POLLIN, 0}, {timer_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    if (retryOnEINTR([&] { return poll(fds, 3, -1); }) < 0) return;
    if (fds[0].revents) return;
    if (fds[1].revents) readTimer();
    if (fds[2].revents) readZoneEvents();
  }
}

void SystemClockWatch::readTimer() {
  uint64_t expirations = 0;
  const ssize_t read = retryOnEINTR([&] { return ::read(timer_.get(), &expirations, sizeof expirations); });
  const int error = read < 0 ? errno : 0;
  if (error == EAGAIN) return;
  if (read < 0 && error != ECANCELED) {
    // Unreadable: no longer polled.
    timer_.reset();
    return;
  }
  // Cancelled (the clock was set), or expired all the same (the clock set a
  // hundred years on): set again from the clock as it is now, and told.
  armTimer();
  onChange_(ClockChange::set);
}

void SystemClockWatch::readZoneEvents() {
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  for (;;) {
    const ssize_t length = retryOnEINTR([&] { return ::read(inotify_.get(), buffer, sizeof buffer); });
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // A lost event may have been the zone's.
      if ((event->mask & IN_Q_OVERFLOW) || ((event->mask & zoneEvents) && event->len > 0 && zoneName_ == event->name)) {
        changed = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  if (changed) onChange_(ClockChange::zone);
}

}  // namespace tokvane
