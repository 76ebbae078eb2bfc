#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

#include "TokvaneCore/Usage/ProviderID.hpp"

namespace tokvane {

// What the Providers settings page shows and how it reorders, as values.
namespace ProvidersPageModel {

// Swaps the provider with the entry `step` places away (the buttons pass -1
// and +1; a larger step swaps two entries that are not neighbours). A
// provider not in the order, or a target outside it, changes nothing.
// Tells whether the order changed, so that an unchanged order is not
// written.
bool move(std::vector<ProviderID>& order, ProviderID provider, int step);

// Whether the row at `index` of `count` rows can move.
inline bool canMoveUp(std::size_t index) { return index > 0; }
inline bool canMoveDown(std::size_t index, std::size_t count) { return index + 1 < count; }

// A provider row's fixed texts. The data-source line names the files read
// on this system, with the home folder written "~".
struct RowText {
  QString name;
  QString dataSource;
  std::optional<QString> note;
  // Only Claude has a live-limits switch on its row.
  bool hasLiveLimitsSwitch = false;
  QString moveUpName;    // "Move Claude up"
  QString moveDownName;  // "Move Claude down"
  friend bool operator==(const RowText&, const RowText&) = default;
};
RowText rowText(ProviderID provider);

// The mark beside a provider's name: "✓ Found" in green, or "Not found" in
// the secondary colour.
struct PresenceMark {
  QString text;
  bool found = false;
  friend bool operator==(const PresenceMark&, const PresenceMark&) = default;
};
PresenceMark presenceMark(bool present);

// A provider's re-read button: idle ("Re-read history", enabled, no
// spinner) or re-reading ("Re-reading…", disabled, with a spinner); a
// screen reader hears the provider in it ("Re-read Claude history").
struct RereadState {
  QString title;
  QString name;
  bool enabled = true;
  bool spinning = false;
  friend bool operator==(const RereadState&, const RereadState&) = default;
};
RereadState rereadState(ProviderID provider, bool rereading);

// The page's other texts.
QString sectionHeader();       // "Providers"
QString sectionFooter();       // "The order here is the order in the popover."
QString moveUpHelp();          // "Move up"
QString moveDownHelp();        // "Move down"
QString liveLimitsTitle();     // "Live limits"
QString liveLimitsSubtitle();  // what the switch reads and fetches
QString privacyNote();
QString privacySymbol();  // "lock.shield"

}  // namespace ProvidersPageModel

}  // namespace tokvane
