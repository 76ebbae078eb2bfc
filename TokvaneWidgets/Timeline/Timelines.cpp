/*
 * Builds the entries a widget shows, and answers which entry is due and when anything next
 * changes. Timelines makes one entry for each date that WidgetDisplay::entryDates yields, all
 * carrying the same stored snapshot, and takes the reload date from WidgetDisplay::nextReload.
 * TimelineSchedule reads a built timeline against the clock.
 */
#include "TokvaneWidgets/Timeline/Timelines.hpp"

#include "TokvaneCore/Presentation/WidgetDisplay.hpp"

namespace tokvane::widgets {

namespace Timelines {

SnapshotEntry placeholderEntry() {
  const Snapshot& sample = Snapshot::placeholder();
  return SnapshotEntry{sample.generatedAt, sample, ProviderID::claude, true};
}

// A stored snapshot is shown as of `now`. Without one, the built-in sample is shown, dated at its
// own generation time and marked as a sample, so no timers run.
SnapshotEntry sampleEntry(const std::optional<Snapshot>& stored, ProviderID provider, Date now) {
  if (stored) return SnapshotEntry{now, stored, provider, false};
  const Snapshot& sample = Snapshot::placeholder();
  return SnapshotEntry{sample.generatedAt, sample, provider, true};
}

SnapshotEntry currentEntry(const std::optional<Snapshot>& stored, ProviderID provider, Date now) {
  return SnapshotEntry{now, stored, provider, false};
}

Timeline timeline(const std::optional<Snapshot>& stored, Date now, WidgetKind kind, ProviderID provider) {
  const bool small = kind == WidgetKind::small;
  // Only the small widget follows a provider. The others carry claude, and nextReload gets no
  // provider for them.
  const ProviderID shown = small ? provider : ProviderID::claude;
  Timeline result;
  for (Date date : WidgetDisplay::entryDates(stored, now)) {
    result.entries.push_back(SnapshotEntry{date, stored, shown, false});
  }
  result.reloadAt = WidgetDisplay::nextReload(stored, now, small ? std::optional<ProviderID>(provider) : std::nullopt);
  return result;
}

}  // namespace Timelines

namespace TimelineSchedule {

// The last entry, in list order, dated at or before `now`, or the first entry when all lie ahead.
// The timeline needs at least one entry for front().
const SnapshotEntry& entryAt(const Timeline& timeline, Date now) {
  const SnapshotEntry* shown = &timeline.entries.front();
  for (const auto& entry : timeline.entries) {
    if (entry.date <= now) shown = &entry;
  }
  return *shown;
}

bool reloadDue(const Timeline& timeline, Date now) { return now >= timeline.reloadAt; }

// The earliest entry date after `now` that comes before reloadAt; otherwise reloadAt itself.
Date nextChange(const Timeline& timeline, Date now) {
  Date next = timeline.reloadAt;
  for (const auto& entry : timeline.entries) {
    if (entry.date > now && entry.date < next) next = entry.date;
  }
  return next;
}

}  // namespace TimelineSchedule

}  // namespace tokvane::widgets
