/*
 * Builds the Machines settings page from two sections, Sharing and Machines, and keeps them in
 * step with the preferences and the model. The constructor creates the share switch, the folder
 * button and the name field, and each of them writes its preference at once. Subscriptions to the
 * preferences and to the model then call refresh(), which reads everything again, prefers what the
 * running machine exchange reports over the stored preferences, and rebuilds the machine rows only
 * when MachinesPageModel::rows gives a different list. The name field is left alone while it has
 * focus, so a refresh never overwrites what is being typed.
 */
#include "Tokvane/Settings/MachinesPage.hpp"

#include <QFileDialog>
#include <QLineEdit>
#include <optional>

#include "Tokvane/Popover/SummaryTabPage.hpp"
#include "TokvaneCore/Foundation/XDGPaths.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/TextButton.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSection.hpp"
#include "VuroSettings/SettingsSwitch.hpp"

namespace tokvane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

MachinesPage::MachinesPage(AppModel& model, Preferences& preferences, QWidget* parent)
    : vuro::SettingsForm(parent), model_(model), preferences_(preferences) {
  sharingSection_ = addSection(QStringLiteral("Sharing"));
  shareSwitch_ = new vuro::SettingsSwitch;
  shareSwitch_->setCheckable(true);
  // The switch only writes the preference; its checked state comes back through refresh() once the
  // preferences report the change.
  connect(shareSwitch_, &vuro::SettingsSwitch::userToggled, this, [this](bool on) { preferences_.setShareUsage(on); });
  sharingSection_->addRow(new vuro::SettingsRow(
      QStringLiteral("Share usage with my other machines"),
      QStringLiteral("Every machine in one view, through a folder Syncthing (or any sync) carries."), shareSwitch_));

  chooseButton_ = new TextButton(QStringLiteral("Choose…"), Fonts::system(13), SystemColors::accent());
  chooseButton_->setAccessibleName(QStringLiteral("Choose the shared folder"));
  connect(chooseButton_, &QAbstractButton::clicked, this, [this] { chooseFolder(); });
  // The subtitle starts empty; refresh() fills it with the folder as folderText shows it.
  folderRow_ = new vuro::SettingsRow(QStringLiteral("Folder"), {}, chooseButton_);
  sharingSection_->addRow(folderRow_);

  nameField_ = new QLineEdit;
  nameField_->setAccessibleName(QStringLiteral("This machine's name"));
  nameField_->setMinimumWidth(180);
  connect(nameField_, &QLineEdit::editingFinished, this, [this] {
    // Empty: the host name. A name other machines would refuse is not kept.
    const std::string name = nameField_->text().trimmed().toStdString();
    // A rejected name leaves the stored one in place and only the subtitle changes, so the typed
    // text stays in the field until a later refresh while the field is unfocused.
    const auto problem = name.empty() ? std::nullopt : MachineFile::nameProblem(name);
    nameRow_->setSubtitle(problem ? text(*problem) : QString());
    if (!problem) preferences_.setMachineName(name);
  });
  nameRow_ = new vuro::SettingsRow(QStringLiteral("This machine's name"), {}, nameField_);
  sharingSection_->addRow(nameRow_);

  machinesSection_ = addSection(QStringLiteral("Machines"));

  // Filled once before subscribing, so the page is complete without waiting for a first change.
  refresh();
  preferencesSubscription_ = preferences_.observe([this](Preferences::Property property) {
    // Only the properties the page shows trigger a refresh; any other property is ignored.
    if (property == Preferences::Property::shareUsage || property == Preferences::Property::shareFolder ||
        property == Preferences::Property::machineName) {
      refresh();
    }
  });
  modelSubscription_ = model_.observe([this](AppModel::Property property) {
    // lastUpdated is included because the rows' relative texts such as "Updated 3 min ago" are
    // computed against Date::now() at each refresh.
    if (property == AppModel::Property::machines || property == AppModel::Property::lastUpdated ||
        property == AppModel::Property::summary) {
      refresh();
    }
  });
}

void MachinesPage::chooseFolder() {
  // The dialog opens at the stored folder, or at the default folder while none is stored.
  const QString start = QString::fromStdString(preferences_.shareFolder().empty() ? Preferences::defaultShareFolder()
                                                                                  : preferences_.shareFolder());
  const QString chosen =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Choose the folder your machines share"), start);
  // A cancelled dialog returns an empty string, which leaves the preference unchanged.
  if (!chosen.isEmpty()) preferences_.setShareFolder(chosen.toStdString());
}

void MachinesPage::refresh() {
  const MachineExchange* exchange = model_.machineExchange();
  // Sharing counts only while an exchange exists and says so; the switch is also on while the
  // preference is set, so it reads on before the exchange starts sharing.
  const bool sharing = exchange && exchange->isSharing();
  shareSwitch_->setChecked(sharing || preferences_.shareUsage());
  // The folder shown is the exchange's while there is one, else the stored folder, else the
  // default.
  const std::string folder =
      exchange ? exchange->folder().string()
               : (preferences_.shareFolder().empty() ? Preferences::defaultShareFolder() : preferences_.shareFolder());
  const std::string shown = MachinesPageModel::folderText(folder, XDGPaths::home().string());
  folderRow_->setSubtitle(text(shown));
  const std::string name = exchange ? exchange->machineName() : preferences_.machineName();
  // While the field has focus, its text and subtitle keep what the person is editing.
  if (!nameField_->hasFocus()) {
    // A name from the settings file that other machines would refuse is
    // not used: the row says why.
    const std::string& stored = preferences_.machineName();
    nameField_->setText(text(stored));
    const auto problem = stored.empty() ? std::nullopt : MachineFile::nameProblem(stored);
    nameRow_->setSubtitle(problem ? text(*problem) : QString());
  }
  // The placeholder is the name in use, the exchange's when it runs, so an empty field still shows
  // which name applies.
  nameField_->setPlaceholderText(text(name));
  const MachineRoster& roster = model_.machines();
  // An empty string stands for no problem, which folderFooter takes as "could be written".
  const std::string fileProblem = exchange && exchange->fileProblem() ? *exchange->fileProblem() : std::string();
  sharingSection_->setFooter(text(MachinesPageModel::folderFooter(sharing, roster.folderFound, shown, fileProblem)));

  std::vector<MachinesPageModel::Row> rows;
  // Rows are computed only while sharing; otherwise the list is empty, the section is hidden and
  // machinesFooter gives an empty footer.
  if (sharing)
    rows = MachinesPageModel::rows(roster, model_.machineUsage(), model_.summary().totalCostUSD, Date::now(),
                                   *SummaryTabPage::localCalendar());
  machinesSection_->setVisible(sharing);
  machinesSection_->setFooter(text(MachinesPageModel::machinesFooter(rows)));
  // An unchanged list keeps its existing widgets, so a refresh does not recreate every row.
  if (rows == rows_ && !rowWidgets_.empty()) return;
  rows_ = std::move(rows);
  // A deleted row leaves the section's layout with it.
  for (QWidget* widget : rowWidgets_) delete widget;
  rowWidgets_.clear();
  for (const MachinesPageModel::Row& row : rows_) {
    QString subtitle = text(row.subtitle);
    // The status follows the subtitle after " · ": "Updated 3 min ago" and a status give "Updated
    // 3 min ago · <status>"; with no subtitle the status stands alone.
    if (!row.status.empty()) subtitle += (subtitle.isEmpty() ? QString() : QStringLiteral(" · ")) + text(row.status);
    auto* cost = new TextLabel(text(row.cost), Fonts::monospacedDigits(13),
                               row.counted ? SystemColors::label() : SystemColors::secondaryLabel());
    cost->setAccessibleName(text(row.title) + QStringLiteral(", 30-day cost"));
    auto* widget = new vuro::SettingsRow(text(row.title), subtitle, cost);
    // For example this machine's row is named "machine-this", since its id is "this".
    widget->setObjectName(QStringLiteral("machine-") + text(row.id));
    machinesSection_->addRow(widget);
    rowWidgets_.push_back(widget);
  }
}

}  // namespace tokvane
