#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Date.hpp"
#include "TokvaneCore/Presentation/StatusTitle.hpp"
#include "TokvaneCore/Snapshot/Snapshot.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane::cli {

// What `tokvane status` shows: the tray program's StatusTitle, made by the
// same function from the limits the snapshot carries, the same settings
// and the same present providers, and a class for a status bar's style.
struct StatusView {
  // normal, low (the warning tint), critical, or stale: no snapshot, one
  // older than the widgets show as fresh, or a shown window whose provider
  // could not be reached (its last known numbers). Stale comes first.
  enum class Class { normal, low, critical, stale };

  StatusTitle title;
  Class shownClass = Class::normal;
  std::optional<Date> generatedAt;  // the snapshot's, when there is one
  // The settings' menu bar style is the icon alone.
  bool iconOnly = false;

  // The title's text; "—" while it has none for want of a present provider
  // (a bar has no icon to show in its place, and an empty text hides its
  // block); "" while the settings ask for the icon alone.
  std::string text() const {
    return title.text.value_or(iconOnly ? std::string() : std::string(StatusTitle::noLimitText));
  }

  // The view at `now` of the snapshot (none when there is none to read),
  // the settings and the providers whose files are present, in the user's
  // order. `unreadable`: why a snapshot file that is there could not be
  // read, which the tooltip then says.
  static StatusView make(const std::optional<Snapshot>& snapshot, const StatusTitle::Settings& settings,
                         const std::vector<ProviderID>& present, Date now,
                         const std::optional<std::string>& unreadable = std::nullopt);

  // The limits a snapshot carries, as the tray program's model held them
  // when it wrote the file.
  static StatusTitle::Limits limitsOf(const Snapshot& snapshot);

  friend bool operator==(const StatusView&, const StatusView&) = default;
};

// "normal", "low", "critical", "stale".
std::string_view name(StatusView::Class shownClass);

}  // namespace tokvane::cli
