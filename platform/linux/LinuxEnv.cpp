/*
 * Runs the engine's runtime calls on Linux: main-thread work goes to the MainLoop, delayed work
 * goes through the timer thread back to that loop, and background work goes to the pool. Log lines
 * go to syslog, and file and clock watches go to inotify and SystemClockWatch.
 */
#include "platform/linux/LinuxEnv.hpp"

#include <syslog.h>

#include <string>
#include <utility>

#include "platform/linux/InotifyEventStream.hpp"

namespace tokvane {

// The timer queue posts due work through postToMain, which is virtual, so a subclass that
// overrides it gets the timer work as well.
LinuxEnv::LinuxEnv(std::filesystem::path zoneFile)
    : zoneFile_(std::move(zoneFile)),
      timers_(std::make_unique<TimerQueue>([this](std::function<void()> work) { postToMain(std::move(work)); })),
      background_(std::make_unique<ThreadPool>(4)) {
  openlog("tokvane", LOG_PID, LOG_USER);
}

LinuxEnv::~LinuxEnv() {
  // Stop producers before the loop they post to goes away.
  stopProducers();
}

void LinuxEnv::stopProducers() {
  timers_.reset();
  background_.reset();
}

void LinuxEnv::postToMain(std::function<void()> work) { mainLoop_.post(std::move(work)); }

bool LinuxEnv::isMainThread() const { return mainLoop_.isLoopThread(); }

Date LinuxEnv::now() { return Date::now(); }

std::shared_ptr<Cancellable> LinuxEnv::scheduleOnMain(double delaySeconds, std::function<void()> work) {
  return timers_->schedule(delaySeconds, std::move(work));
}

void LinuxEnv::runInBackground(std::function<void()> work) { background_->run(std::move(work)); }

void LinuxEnv::log(std::string_view line) {
  // syslog needs a null-terminated string, which a string_view need not be; passing it through
  // "%s" keeps a '%' in the line from being read as a format.
  const std::string text(line);
  syslog(LOG_NOTICE, "%s", text.c_str());
}

std::unique_ptr<FileEventStream> LinuxEnv::watchFiles(const std::vector<std::string>& roots, double latencySeconds,
                                                      FileEventCallback onBatch, WatchDepth depth) {
  return InotifyEventStream::start(roots, latencySeconds, std::move(onBatch), depth);
}

std::unique_ptr<ClockWatch> LinuxEnv::watchClock(const ClockChangeCallback& onChange) {
  return SystemClockWatch::start(onChange, zoneFile_);
}

}  // namespace tokvane
