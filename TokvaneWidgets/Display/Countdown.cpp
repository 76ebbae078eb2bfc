/*
 * Builds reset countdowns and renders them. make decides once whether a countdown runs or keeps a
 * text fixed at `now`; text and spokenText recompute from the clock only while it runs.
 */
#include "TokvaneWidgets/Display/Countdown.hpp"

#include <cmath>

#include "TokvaneCore/Format/MeterFormat.hpp"
#include "TokvaneCore/Presentation/WidgetDisplay.hpp"

namespace tokvane::widgets {

namespace {

void appendTwoDigits(std::string& text, long long value) {
  // The value is expected to be 0–99; for example, 7 gives "07".
  text += static_cast<char>('0' + value / 10);
  text += static_cast<char>('0' + value % 10);
}

}  // namespace

Countdown Countdown::make(Date resetsAt, Date now, bool live) {
  const double remaining = resetsAt - now;
  // A countdown runs only for live entries the presentation rules choose; otherwise the text stays
  // fixed at `now`.
  if (live && WidgetDisplay::usesLiveTimer(remaining)) return Countdown{true, resetsAt, {}};
  return Countdown{false, resetsAt, MeterFormat::countdown(remaining)};
}

std::string Countdown::text(Date clock) const { return running ? runningTimerText(resetsAt - clock) : fixedText; }

std::string Countdown::spokenText(Date clock) const {
  return running ? MeterFormat::countdown(resetsAt - clock) : fixedText;
}

std::string runningTimerText(double remaining) {
  long long seconds = 0;
  // A non-finite or non-positive value gives 0, shown as "0:00". Rounding up turns 0.2 s into
  // "0:01", and 3725.4 s into 3726, which is 1 h, 2 min and 6 s, shown as "1:02:06".
  if (std::isfinite(remaining) && remaining > 0) seconds = static_cast<long long>(std::ceil(remaining));
  const long long hours = seconds / 3600;
  const long long minutes = seconds / 60 % 60;
  std::string text;
  if (hours > 0) {
    text = std::to_string(hours) + ":";
    appendTwoDigits(text, minutes);
  } else {
    text = std::to_string(minutes);
  }
  text += ':';
  appendTwoDigits(text, seconds % 60);
  return text;
}

}  // namespace tokvane::widgets
