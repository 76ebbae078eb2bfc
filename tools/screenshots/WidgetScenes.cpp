// The desktop widgets: the three kinds over the sample, over a stored
// snapshot that has gone stale, without any live limits, in the empty
// state, and the gallery.

#include <QPainter>

#include "TokvaneWidgets/Display/WidgetModel.hpp"
#include "TokvaneWidgets/Host/GalleryWindow.hpp"
#include "TokvaneWidgets/Theme/WidgetColors.hpp"
#include "TokvaneWidgets/Timeline/Timelines.hpp"
#include "TokvaneWidgets/Views/WidgetView.hpp"
#include "tools/screenshots/Scene.hpp"

namespace tokvane::screenshots {
namespace {

using widgets::WidgetKind;

// A stored snapshot 40 minutes old: the sample's data, a carried-over
// (stale) window for Codex and Grok unreachable, seen 2,400 s later.
widgets::SnapshotEntry staleEntry(ProviderID provider) {
  // Starts from the placeholder snapshot and edits only the first window of Claude and Codex, so
  // the placeholder must give both providers at least one window.
  Snapshot snapshot = Snapshot::placeholder();
  const Date generated = snapshot.generatedAt;
  for (auto& entry : snapshot.providers) {
    if (entry.id == ProviderID::claude) {
      // A reset 5,400 s after generation is 3,000 s (50 minutes) away when seen at generated +
      // 2,400.
      entry.windows[0].resetsAt = generated + 5400;
      entry.windows[0].usedFraction = 0.64;
    }
    if (entry.id == ProviderID::codex) {
      // Codex's first window is marked as carried over from 600 s before the snapshot was
      // generated.
      entry.windows[0].source = LimitSource::stale(generated - 600);
    }
    if (entry.id == ProviderID::grok) entry.status = ProviderStatus::unreachable;
  }
  // The entry's date is 2,400 s past generation, the 40 minutes the header gives; every entry
  // built here passes false as its last field.
  return widgets::SnapshotEntry{generated + 2400, snapshot, provider, false};
}

// Only Codex loses its windows and becomes rate-limited, and the entry is aimed at Codex so the
// small widget shows that provider.
widgets::SnapshotEntry noLimitsEntry() {
  Snapshot snapshot = Snapshot::placeholder();
  for (auto& entry : snapshot.providers) {
    if (entry.id == ProviderID::codex) {
      entry.windows.clear();
      entry.status = ProviderStatus::rateLimited;
    }
  }
  return widgets::SnapshotEntry{snapshot.generatedAt, snapshot, ProviderID::codex, false};
}

// No provider has live limits: Claude Code without a login, Codex
// unreachable, Grok with none to offer; their 30 days of usage are known.
widgets::SnapshotEntry noneWithLimitsEntry() {
  Snapshot snapshot = Snapshot::placeholder();
  for (auto& entry : snapshot.providers) {
    entry.windows.clear();
    entry.credits.reset();
    // Codex becomes unreachable; every other provider in the placeholder becomes unavailable, with
    // windows and credits cleared for all.
    entry.status = entry.id == ProviderID::codex ? ProviderStatus::unreachable : ProviderStatus::unavailable;
  }
  return widgets::SnapshotEntry{snapshot.generatedAt, snapshot, ProviderID::claude, false};
}

// The view gets the entry's date with the model, so the times it shows are measured from that
// date.
QImage render(WidgetKind kind, const widgets::SnapshotEntry& entry, Appearance appearance) {
  widgets::WidgetView view(kind);
  view.setModel(widgets::makeWidgetModel(kind, entry), entry.date);
  return grabWidget(view, appearance);
}

// The gallery window is coloured from the widget palette, fills its background with it, and is
// sized to its size hint before the grab so the whole preview is captured.
QImage gallery(Appearance appearance) {
  widgets::GalleryWindow window;
  window.setPalette(widgets::WidgetColors::palette(appearance));
  // The sample entry is built with no snapshot argument and a default date, for Claude.
  const auto entry = widgets::Timelines::sampleEntry(std::nullopt, ProviderID::claude, Date{});
  window.setPreview(entry, entry.date);
  window.setAutoFillBackground(true);
  window.resize(window.sizeHint());
  QImage image = grabWidget(window, appearance);
  return image;
}

// A lambda so each scene gets its own copy of the placeholder entry with only the provider
// changed.
const auto sample = [](ProviderID provider) {
  auto entry = widgets::Timelines::placeholderEntry();
  entry.provider = provider;
  return entry;
};

SceneRegistration smallSample("widget-small-sample",
                              [](Appearance a) { return render(WidgetKind::small, sample(ProviderID::claude), a); });
SceneRegistration mediumSample("widget-medium-sample",
                               [](Appearance a) { return render(WidgetKind::medium, sample(ProviderID::claude), a); });
SceneRegistration largeSample("widget-large-sample",
                              [](Appearance a) { return render(WidgetKind::large, sample(ProviderID::claude), a); });
SceneRegistration smallStale("widget-small-stale",
                             [](Appearance a) { return render(WidgetKind::small, staleEntry(ProviderID::claude), a); });
SceneRegistration mediumStale("widget-medium-stale", [](Appearance a) {
  return render(WidgetKind::medium, staleEntry(ProviderID::claude), a);
});
SceneRegistration largeStale("widget-large-stale",
                             [](Appearance a) { return render(WidgetKind::large, staleEntry(ProviderID::claude), a); });
// The small size uses the Codex-only entry, while medium and large use the entry where no provider
// has limits.
SceneRegistration smallNoLimits("widget-small-nolimits",
                                [](Appearance a) { return render(WidgetKind::small, noLimitsEntry(), a); });
SceneRegistration mediumNoLimits("widget-medium-nolimits",
                                 [](Appearance a) { return render(WidgetKind::medium, noneWithLimitsEntry(), a); });
SceneRegistration largeNoLimits("widget-large-nolimits",
                                [](Appearance a) { return render(WidgetKind::large, noneWithLimitsEntry(), a); });
// No snapshot and a default date give the empty state; the same entry is used for each size.
SceneRegistration smallEmpty("widget-small-empty", [](Appearance a) {
  return render(WidgetKind::small, widgets::SnapshotEntry{Date{}, std::nullopt, ProviderID::claude, false}, a);
});
SceneRegistration mediumEmpty("widget-medium-empty", [](Appearance a) {
  return render(WidgetKind::medium, widgets::SnapshotEntry{Date{}, std::nullopt, ProviderID::claude, false}, a);
});
SceneRegistration largeEmpty("widget-large-empty", [](Appearance a) {
  return render(WidgetKind::large, widgets::SnapshotEntry{Date{}, std::nullopt, ProviderID::claude, false}, a);
});
// The gallery scene passes the function itself, since it already takes only the appearance.
SceneRegistration gallerySheet("widget-gallery", gallery);

}  // namespace
}  // namespace tokvane::screenshots
