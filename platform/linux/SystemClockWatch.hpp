#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "TokvaneCore/Foundation/FileDescriptor.hpp"
#include "TokvaneEngine/Runtime/Env.hpp"

namespace tokvane {

// Hears the changes of the wall clock on Linux, without polling, on a
// thread of its own:
// - a CLOCK_REALTIME timer (timerfd) set for a moment far ahead with
//   TFD_TIMER_CANCEL_ON_SET: the kernel cancels it whenever the clock is set
//   (settimeofday, clock_settime, a time daemon's step) and when the
//   computer resumes from sleep, and its read then fails with ECANCELED
//   (ClockChange::set; the timer is set again);
// - inotify on the folder of the zone file (/etc/localtime, a symbolic link
//   that the tools replace by a rename, or a copy written over), for a
//   change of that name (ClockChange::zone).
// What it hears goes to the callback on the watch's thread, one call per
// change, as soon as it is read.
class SystemClockWatch final : public ClockWatch {
 public:
  static constexpr const char* systemZoneFile = "/etc/localtime";
  // The thread's name (15 bytes at most).
  static constexpr const char* threadName = "app.tokvane.clk";

  // Starts watching; none when neither the timer nor the zone's folder can
  // be watched. `zoneFile` is another file for the tests.
  static std::unique_ptr<SystemClockWatch> start(ClockChangeCallback onChange,
                                                 const std::filesystem::path& zoneFile = systemZoneFile);
  // Stops the thread first.
  ~SystemClockWatch() override;

 private:
  SystemClockWatch(FileDescriptor timer, FileDescriptor inotify, FileDescriptor wake, std::string zoneName,
                   ClockChangeCallback onChange);
  // Sets the timer for a moment far ahead of the clock as it reads now.
  void armTimer();
  void run();
  void readTimer();
  void readZoneEvents();

  FileDescriptor timer_;
  FileDescriptor inotify_;
  FileDescriptor wake_;
  const std::string zoneName_;
  const ClockChangeCallback onChange_;
  std::thread thread_;
};

}  // namespace tokvane
