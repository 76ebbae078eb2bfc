#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Usage/UsageEvent.hpp"

namespace tokvane {

// One ingest's events on their way into the ledger, worked out before any
// of them is written: each event's day key, the events of each key (a
// streamed reply repeats its key on every line) and, once the seen keys
// have said which are new, the rows the new ones change. Nothing here
// touches the ledger.
class EventBatch {
 public:
  // Day keys of one ingest call (or of one call's chunks). Working out a key through the calendar is
  // costly, and a batch mostly holds events of one or two days, so the bounds
  // of the last key's local day are kept and the key reused while events fall
  // inside them. The bounds are trusted only when the calendar agrees at both
  // ends, so a day of unusual length (daylight saving) is still keyed exactly.
  class DayKeys {
   public:
    explicit DayKeys(const Calendar& calendar) : calendar_(calendar) {}

    const std::string& key(Date date) {
      if (valid_ && date >= start_ && date < end_) return key_;
      key_ = dayKey(date, calendar_);
      valid_ = false;
      const auto start = calendar_.startOfDay(date);
      if (!start) return key_;
      const auto later = calendar_.addingDays(*start, 1);
      if (!later) return key_;
      const auto end = calendar_.startOfDay(*later);
      if (!end) return key_;
      if (*start <= date && date < *end && dayKey(*start, calendar_) == key_ && dayKey(*end - 1, calendar_) == key_ &&
          dayKey(*end, calendar_) != key_) {
        start_ = *start;
        end_ = *end;
        valid_ = true;
      }
      return key_;
    }

   private:
    const Calendar& calendar_;
    std::string key_;
    Date start_;
    Date end_;
    bool valid_ = false;
  };

  // The newly counted events of one ingest, grouped by the rows they change.
  class NewEvents {
   public:
    struct DailyRow {
      ProviderID provider;
      std::string_view model;
      std::string day;
      TokenCounts sum;
      // False when some counter was negative or the sum left the 64-bit range;
      // the row's events are then added one by one, as saturation demands.
      bool summable = true;
      // The row's events with the counts they add, in event order.
      std::vector<std::pair<const UsageEvent*, TokenCounts>> events;
    };
    struct SessionRow {
      ProviderID provider;
      std::string_view sessionID;
      std::string day;
    };
    // Adds `event`, counted as `tokens`, to its rows.
    void add(const UsageEvent& event, const TokenCounts& tokens, const std::string& day) {
      DailyRow& row = dailyRow(event, day);
      row.events.emplace_back(&event, tokens);
      addCounter(row.sum.uncachedInput, tokens.uncachedInput, row.summable);
      addCounter(row.sum.cacheRead, tokens.cacheRead, row.summable);
      addCounter(row.sum.cacheWrite5m, tokens.cacheWrite5m, row.summable);
      addCounter(row.sum.cacheWrite1h, tokens.cacheWrite1h, row.summable);
      addCounter(row.sum.output, tokens.output, row.summable);
      addCounter(row.sum.reasoning, tokens.reasoning, row.summable);

      SessionRow& session = sessionRow(event, day);
      if (day < session.day) session.day = day;
    }

    const std::vector<DailyRow>& dailyRows() const { return daily_; }
    const std::vector<SessionRow>& sessionRows() const { return sessions_; }

   private:
    static void addCounter(int64_t& total, int64_t value, bool& summable) {
      if (value < 0 || __builtin_add_overflow(total, value, &total)) summable = false;
    }

    SessionRow& sessionRow(const UsageEvent& event, const std::string& day) {
      // Consecutive events mostly share a session too.
      if (lastSession_ < sessions_.size()) {
        SessionRow& row = sessions_[lastSession_];
        if (row.provider == event.provider && row.sessionID == event.sessionID) return row;
      }
      std::string key;
      key.reserve(1 + event.sessionID.size());
      key += static_cast<char>(event.provider);
      key += event.sessionID;
      const auto [it, inserted] = sessionIndex_.try_emplace(std::move(key), sessions_.size());
      if (inserted) sessions_.push_back(SessionRow{event.provider, event.sessionID, day});
      lastSession_ = it->second;
      return sessions_[lastSession_];
    }

    DailyRow& dailyRow(const UsageEvent& event, const std::string& day) {
      // Consecutive events mostly share a row; check the last one first.
      if (last_ < daily_.size()) {
        DailyRow& row = daily_[last_];
        if (row.provider == event.provider && row.model == event.model && row.day == day) return row;
      }
      // Day keys hold no zero byte, so provider, day, zero byte, model is unambiguous.
      std::string key;
      key.reserve(2 + day.size() + event.model.size());
      key += static_cast<char>(event.provider);
      key += day;
      key += '\0';
      key += event.model;
      const auto [it, inserted] = dailyIndex_.try_emplace(std::move(key), daily_.size());
      if (inserted) daily_.push_back(DailyRow{event.provider, event.model, day, TokenCounts{}, true, {}});
      last_ = it->second;
      return daily_[last_];
    }

    std::vector<DailyRow> daily_;
    std::unordered_map<std::string, size_t> dailyIndex_;
    size_t last_ = SIZE_MAX;
    std::vector<SessionRow> sessions_;
    std::unordered_map<std::string, size_t> sessionIndex_;
    size_t lastSession_ = SIZE_MAX;
  };

  // The events of one key: the earliest of them, which gives the input and
  // cache counts, the day and the row, and the largest output and
  // reasoning on any of them (only a streamed reply's last line holds its
  // final output).
  struct KeyGroup {
    uint32_t first = 0;
    int64_t output = 0;
    int64_t reasoning = 0;
  };

  EventBatch(const std::vector<UsageEvent>& events, DayKeys& days);

  // Every key once, in key order.
  const std::vector<KeyGroup>& keyGroups() const { return groups_; }
  const UsageEvent& event(uint32_t index) const { return events_[index]; }
  const std::string& day(uint32_t index) const { return dayTexts_[dayOf_[index]]; }

  // The seen keys took the group's key as new: its first event counts, with
  // the group's output and reasoning.
  void countAsNew(const KeyGroup& group);
  // How many events count as new.
  int newCount() const { return newCount_; }
  // The new events by the rows they change.
  NewEvents newEvents() const;

 private:
  const std::vector<UsageEvent>& events_;
  std::vector<std::string> dayTexts_;
  std::vector<uint32_t> dayOf_;
  std::vector<KeyGroup> groups_;
  std::vector<char> isNew_;
  std::vector<TokenCounts> counted_;
  int newCount_ = 0;
};

}  // namespace tokvane
