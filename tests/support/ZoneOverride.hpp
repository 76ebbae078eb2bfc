#pragma once

#include <stdlib.h>

#include <ctime>
#include <optional>
#include <string>

namespace tokvane::testing {

// Sets the process's time zone ($TZ) for the object's lifetime, and puts back
// the one it had. The C library reads the zone again at each tzset().
class ZoneOverride {
 public:
  explicit ZoneOverride(const char* zone) {
    if (const char* tz = getenv("TZ")) saved_ = tz;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneOverride() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ZoneOverride(const ZoneOverride&) = delete;
  ZoneOverride& operator=(const ZoneOverride&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace tokvane::testing
