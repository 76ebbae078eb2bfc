/*
 * Builds the status view a bar shows. A snapshot's providers become the limits that
 * StatusTitle::make reads, and the finished title then picks the bar's class. `name` gives each
 * class the text written for it.
 */
#include "TokvaneCLI/Status/StatusView.hpp"

#include "TokvaneCore/Presentation/WidgetDisplay.hpp"

namespace tokvane::cli {

std::string_view name(StatusView::Class shownClass) {
  switch (shownClass) {
    case StatusView::Class::normal: return "normal";
    case StatusView::Class::low: return "low";
    case StatusView::Class::critical: return "critical";
    case StatusView::Class::stale: return "stale";
  }
  return "normal";
}

StatusTitle::Limits StatusView::limitsOf(const Snapshot& snapshot) {
  StatusTitle::Limits limits;
  // Each provider's limits carry the snapshot's own generatedAt as their time.
  for (const Snapshot::Provider& provider : snapshot.providers) {
    // The first entry of a provider is the one its widgets show.
    limits.try_emplace(provider.id, ProviderLimits{provider.plan, provider.windows, provider.credits, provider.status,
                                                   snapshot.generatedAt});
  }
  return limits;
}

StatusView StatusView::make(const std::optional<Snapshot>& snapshot, const StatusTitle::Settings& settings,
                            const std::vector<ProviderID>& present, Date now,
                            const std::optional<std::string>& unreadable) {
  StatusView view;
  // Without a snapshot the title is made from empty limits, so it can show no window.
  view.title = StatusTitle::make(settings, snapshot ? limitsOf(*snapshot) : StatusTitle::Limits{}, present, now);
  // With iconOnly set, text() gives "" whenever the title has no text of its own.
  view.iconOnly = !settings.showsLimit;
  if (snapshot) view.generatedAt = snapshot->generatedAt;
  // Without a snapshot there is no window to list: the tooltip says why.
  if (!snapshot && unreadable) view.title.tooltip = *unreadable;
  // The stale causes are tested before severity, so a critical window in an old snapshot is shown
  // as stale. A severity that is neither critical nor warning leaves the class at normal.
  if (!snapshot || WidgetDisplay::isStale(snapshot->generatedAt, now) || view.title.lastKnown) {
    view.shownClass = Class::stale;
  } else if (view.title.severity == Severity::critical) {
    view.shownClass = Class::critical;
  } else if (view.title.severity == Severity::warning) {
    view.shownClass = Class::low;
  }
  return view;
}

}  // namespace tokvane::cli
