#include "TokvaneCore/Store/EventBatch.hpp"

#include <algorithm>

namespace tokvane {

EventBatch::EventBatch(const std::vector<UsageEvent>& events, DayKeys& days)
    : events_(events), dayOf_(events.size()), isNew_(events.size(), 0), counted_(events.size()) {
  // Day keys in event order (the cache of DayKeys works best so), each
  // event pointing at its day's text.
  for (size_t i = 0; i < events.size(); ++i) {
    const std::string& day = days.key(events[i].timestamp);
    if (dayTexts_.empty() || dayTexts_.back() != day) dayTexts_.push_back(day);
    dayOf_[i] = static_cast<uint32_t>(dayTexts_.size() - 1);
  }
  // The seen insert is the lookup: a key already there, from an earlier
  // batch, changes nothing and adds nothing but a larger output. Keys go in
  // sorted (stably, so of two events with one key the earlier still comes
  // first): the index is then walked in order instead of at random, which
  // keeps its pages in cache. Which events are new does not depend on it.
  groups_.reserve(events.size());
  std::vector<uint32_t> order(events.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return events[a].dedupKey < events[b].dedupKey; });
  // Of the events of one key (adjacent once sorted, the earliest first),
  // the earliest gives the input and cache counts and the row; output and
  // reasoning are the largest on any of them.
  for (size_t at = 0; at < order.size();) {
    const uint32_t i = order[at];
    const UsageEvent& event = events[i];
    KeyGroup group{i, event.tokens.output, event.tokens.reasoning};
    for (++at; at < order.size() && events[order[at]].dedupKey == event.dedupKey; ++at) {
      group.output = std::max(group.output, events[order[at]].tokens.output);
      group.reasoning = std::max(group.reasoning, events[order[at]].tokens.reasoning);
    }
    groups_.push_back(group);
  }
}

void EventBatch::countAsNew(const KeyGroup& group) {
  const uint32_t i = group.first;
  isNew_[i] = 1;
  counted_[i] = events_[i].tokens;
  counted_[i].output = group.output;
  counted_[i].reasoning = group.reasoning;
  ++newCount_;
}

EventBatch::NewEvents EventBatch::newEvents() const {
  NewEvents fresh;
  for (size_t i = 0; i < events_.size(); ++i) {
    if (isNew_[i]) fresh.add(events_[i], counted_[i], dayTexts_[dayOf_[i]]);
  }
  return fresh;
}

}  // namespace tokvane
