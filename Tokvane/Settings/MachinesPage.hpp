#pragma once

#include <memory>
#include <vector>

#include "Tokvane/Settings/MachinesPageModel.hpp"
#include "TokvaneEngine/Runtime/ObserverList.hpp"
#include "VuroSettings/SettingsForm.hpp"

class QLineEdit;

namespace vuro {
class SettingsRow;
class SettingsSection;
class SettingsSwitch;
}  // namespace vuro

namespace tokvane {

class AppModel;
class Preferences;
class TextButton;

// The Machines settings page: whether this machine shares its usage with
// the user's other machines through a folder a sync engine carries, that
// folder, this machine's name, and every machine found there with its last
// update, its 30-day cost and why it is not counted when it is not. Every
// control writes at once; the page follows the preferences and the model.
class MachinesPage final : public vuro::SettingsForm {
  Q_OBJECT

 public:
  MachinesPage(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);

  vuro::SettingsSwitch* shareSwitch() const { return shareSwitch_; }
  TextButton* chooseButton() const { return chooseButton_; }
  QLineEdit* nameField() const { return nameField_; }
  vuro::SettingsSection* machinesSection() const { return machinesSection_; }
  const std::vector<MachinesPageModel::Row>& rows() const { return rows_; }

 private:
  void refresh();
  void chooseFolder();

  AppModel& model_;
  Preferences& preferences_;
  vuro::SettingsSwitch* shareSwitch_ = nullptr;
  vuro::SettingsSection* sharingSection_ = nullptr;
  vuro::SettingsRow* folderRow_ = nullptr;
  TextButton* chooseButton_ = nullptr;
  vuro::SettingsRow* nameRow_ = nullptr;
  QLineEdit* nameField_ = nullptr;
  vuro::SettingsSection* machinesSection_ = nullptr;
  std::vector<MachinesPageModel::Row> rows_;
  std::vector<QWidget*> rowWidgets_;
  std::shared_ptr<Subscription> preferencesSubscription_;
  std::shared_ptr<Subscription> modelSubscription_;
};

}  // namespace tokvane
