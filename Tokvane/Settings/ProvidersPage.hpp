#pragma once

#include <map>
#include <memory>
#include <vector>

#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"
#include "TokvaneEngine/Runtime/ObserverList.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "VuroSettings/SettingsForm.hpp"

namespace vuro {
class SettingsSection;
}  // namespace vuro

namespace tokvane {

class AppModel;
class ProviderRow;

// The Providers settings page: one row per provider in the user's order,
// then the privacy note. While it exists it is also what turns a change of
// the switched-off providers or of Claude's live limits into a new set of
// present providers and a re-evaluation of their limits, and a change of the
// order into a limits refresh (each on the next turn of the loop; nothing
// when the page is first shown).
class ProvidersPage final : public vuro::SettingsForm {
  Q_OBJECT

 public:
  ProvidersPage(AppModel& model, Preferences& preferences, ProviderLocations locations, QWidget* parent = nullptr);

  // The rows in the order shown.
  std::vector<ProviderRow*> rows() const;
  ProviderRow* row(ProviderID provider) const { return rows_.at(provider); }
  vuro::SettingsSection* providersSection() const { return section_; }

 private:
  // Shows what is stored now: the rows in the stored order, each read again.
  void refresh();
  // Hands a change of the preferences to the engine.
  void handle(Preferences::Property property);

  AppModel& model_;
  Preferences& preferences_;
  ProviderLocations locations_;
  vuro::SettingsSection* section_;
  // One place per row in the section; the rows move between them when the
  // order changes.
  std::vector<QWidget*> slots_;
  std::map<ProviderID, ProviderRow*> rows_;

  std::shared_ptr<Subscription> preferencesSubscription_;
  std::shared_ptr<Subscription> modelSubscription_;
};

}  // namespace tokvane
