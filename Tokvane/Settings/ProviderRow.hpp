#pragma once

#include <QWidget>

#include "TokvaneCore/Usage/ProviderID.hpp"

class QPushButton;

namespace vuro {
class SettingsSwitch;
}  // namespace vuro

namespace tokvane {

class AppModel;
class Preferences;
class ProgressSpinner;
class ProviderLocations;
class SymbolButton;
class TextLabel;

// One provider on the Providers page: its on/off switch with its logo, name
// and whether its files were found, the buttons that move it in the order,
// the files it reads, its note, Claude's live-limits switch and the re-read
// button. It keeps nothing of its own: refresh() shows what the preferences,
// the model and the disk say now.
class ProviderRow final : public QWidget {
  Q_OBJECT

 public:
  ProviderRow(ProviderID provider, AppModel& model, Preferences& preferences, const ProviderLocations& locations,
              QWidget* parent = nullptr);

  ProviderID provider() const { return provider_; }
  // Reads everything again; `index` of `count` decides the move buttons.
  void refresh(std::size_t index, std::size_t count);

  vuro::SettingsSwitch* enabledSwitch() const { return enabled_; }
  TextLabel* presence() const { return presence_; }
  SymbolButton* upButton() const { return up_; }
  SymbolButton* downButton() const { return down_; }
  TextLabel* dataSource() const { return dataSource_; }
  TextLabel* note() const { return note_; }
  vuro::SettingsSwitch* liveLimitsSwitch() const { return liveLimits_; }
  QPushButton* rereadButton() const { return reread_; }
  ProgressSpinner* spinner() const { return spinner_; }

 private:
  // Swaps this row's provider with its neighbour, `step` -1 or +1.
  void move(int step);

  ProviderID provider_;
  AppModel& model_;
  Preferences& preferences_;
  const ProviderLocations& locations_;

  vuro::SettingsSwitch* enabled_;
  TextLabel* presence_;
  SymbolButton* up_;
  SymbolButton* down_;
  TextLabel* dataSource_;
  TextLabel* note_ = nullptr;
  vuro::SettingsSwitch* liveLimits_ = nullptr;
  QPushButton* reread_;
  ProgressSpinner* spinner_;
};

}  // namespace tokvane
