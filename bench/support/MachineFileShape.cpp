/*
 * Builds another machine's MachineFile for benchmarks, with a daily row for each day, provider and
 * model and a session row for each day and provider. All rows carry the same token counts. For
 * example, 90 days and 10 models give 2,700 daily rows and 270 session rows. A fingerprint over
 * 4,000 keys tied to the machine number is also built.
 */
#include "bench/support/MachineFileShape.hpp"

#include <cmath>
#include <string>
#include <vector>

#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane::bench {

MachineFile machineFileShape(int machine, int days, int models, const Calendar& calendar, Date now) {
  constexpr ProviderID providers[] = {ProviderID::claude, ProviderID::codex, ProviderID::grok};
  MachineFile file;
  // For machines 0 to 89 the id is 32 characters: 30 'a's and two digits.
  file.machineID = std::string(30, 'a') + std::to_string(10 + machine);
  file.name = "machine " + std::to_string(machine);
  // Drops the fraction of a second.
  file.madeAt = Date{std::floor(now.secondsSinceReferenceDate)};
  // Falls back to `now` itself if the calendar gives no start of day.
  const Date today = calendar.startOfDay(now).value_or(now);
  // d runs from 1 − days up to 0, so the last of the `days` days is today.
  for (int d = 1 - days; d <= 0; ++d) {
    const std::string day = dayKey(calendar.addingDays(today, d).value_or(today), calendar);
    for (const ProviderID provider : providers) {
      for (int m = 0; m < models; ++m) {
        file.rows.daily.push_back({provider, std::string(rawValue(provider)) + "-model-" + std::to_string(m), day,
                                   TokenCounts{1000, 50000, 2000, 0, 1500, 200}, std::nullopt});
      }
      file.rows.sessions.push_back({provider, day, 7});
    }
  }
  std::vector<std::string> keys;
  keys.reserve(4000);
  for (int k = 0; k < 4000; ++k) keys.push_back("msg_m" + std::to_string(machine) + "_" + std::to_string(k));
  file.fingerprint = KeyFingerprint::of(keys);
  return file;
}

}  // namespace tokvane::bench
