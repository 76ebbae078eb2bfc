#include "TokvaneCLI/Report/DayBound.hpp"

namespace tokvane::cli {

std::optional<DayBound> DayBound::parse(std::string_view text) {
  if (text.size() >= 2 && text.size() <= 7 && text.back() == 'd') {
    int count = 0;
    for (const char c : text.substr(0, text.size() - 1)) {
      if (c < '0' || c > '9') return std::nullopt;
      count = count * 10 + (c - '0');
    }
    if (count < 1) return std::nullopt;
    return DayBound{std::nullopt, count};
  }
  const std::optional<CivilDay> date = CivilDay::fromKey(text);
  if (!date) return std::nullopt;
  return DayBound{date, 0};
}

std::string DayBound::dayKey(Date now, const Calendar& calendar) const {
  if (date) return date->key();
  const Date today = calendar.startOfDay(now).value_or(now);
  return tokvane::dayKey(calendar.addingDays(today, 1 - lastDays).value_or(today), calendar);
}

}  // namespace tokvane::cli
