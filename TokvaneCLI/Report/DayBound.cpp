/*
 * Turns the command line's --since or --until text into a DayBound and back, and resolves either
 * form to a ledger day key from the calendar's local today.
 */
#include "TokvaneCLI/Report/DayBound.hpp"

namespace tokvane::cli {

std::optional<DayBound> DayBound::parse(std::string_view text) {
  // One to six characters before the "d"; all must be digits, and a count of 0 (as in "0d" or
  // "000d") is refused below.
  if (text.size() >= 2 && text.size() <= 7 && text.back() == 'd') {
    int count = 0;
    for (const char c : text.substr(0, text.size() - 1)) {
      if (c < '0' || c > '9') return std::nullopt;
      // Six digits at most, so the count stays within an int (999999 at most).
      count = count * 10 + (c - '0');
    }
    if (count < 1) return std::nullopt;
    return DayBound{std::nullopt, count};
  }
  const std::optional<CivilDay> date = CivilDay::fromKey(text);
  if (!date) return std::nullopt;
  return DayBound{date, 0};
}

std::optional<std::string> DayBound::dayKey(Date now, const Calendar& calendar) const {
  if (date) return date->key();
  const std::optional<DateComponents> today = calendar.components(now);
  if (!today) return std::nullopt;
  const CivilDay first =
      CivilDay::fromSerial(CivilDay{today->year, today->month, today->day}.serial() - (lastDays - 1));
  if (first.year < 1 || first.year > 9999) return std::nullopt;
  return first.key();
}

std::string DayBound::text() const { return date ? date->key() : std::to_string(lastDays) + "d"; }

}  // namespace tokvane::cli
