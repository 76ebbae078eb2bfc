/*
 * Builds one provider's row on the Providers page and wires its controls straight to Preferences
 * and AppModel. The constructor lays out the header line, the data source, the optional note and
 * live-limits switch, and the re-read line, taking their texts from ProvidersPageModel::rowText.
 * Each control writes the preference or asks the model, then reads back what was stored. refresh()
 * is called by the page with the row's place in the order and sets everything shown; move() edits
 * a copy of the order and writes it only when ProvidersPageModel::move reports a change.
 */
#include "Tokvane/Settings/ProviderRow.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <set>

#include "Tokvane/Settings/ProvidersPageModel.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/ProgressSpinner.hpp"
#include "TokvaneQt/Controls/SymbolButton.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "TokvaneQt/Logos/ProviderLogo.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSwitch.hpp"

namespace tokvane {

namespace {

// The callout font of the rows' secondary lines.
QFont calloutFont() { return Fonts::system(12); }

}  // namespace

ProviderRow::ProviderRow(ProviderID provider, AppModel& model, Preferences& preferences,
                         const ProviderLocations& locations, QWidget* parent)
    : QWidget(parent),
      provider_(provider),
      model_(model),
      preferences_(preferences),
      locations_(locations),
      enabled_(new vuro::SettingsSwitch),
      presence_(new TextLabel(calloutFont(), SystemColors::secondaryLabel())),
      up_(new SymbolButton(QStringLiteral("chevron.up"), 14)),
      down_(new SymbolButton(QStringLiteral("chevron.down"), 14)),
      dataSource_(new TextLabel(calloutFont(), SystemColors::secondaryLabel())),
      reread_(new QPushButton),
      spinner_(new ProgressSpinner(14)) {
  // rowText decides which optional parts exist; without them note_ and liveLimits_ stay null and
  // refresh() skips them.
  const ProvidersPageModel::RowText text = ProvidersPageModel::rowText(provider);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 4 + 8, 12, 4 + 8);
  layout->setSpacing(8);

  // The header line: switch, logo, name and presence; the move buttons at
  // the trailing end.
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  enabled_->setCheckable(true);
  enabled_->setAccessibleName(text.name);
  connect(enabled_, &vuro::SettingsSwitch::userToggled, this, [this](bool on) {
    // The whole set is copied, changed for this provider only, and written back.
    std::set<ProviderID> disabled = preferences_.disabledProviders();
    if (on) {
      disabled.erase(provider_);
    } else {
      disabled.insert(provider_);
    }
    preferences_.setDisabledProviders(std::move(disabled));
    // Read back after writing, so the switch shows what the preferences hold rather than the
    // click.
    enabled_->setChecked(!preferences_.disabledProviders().count(provider_));
  });
  header->addWidget(enabled_, 0, Qt::AlignVCenter);
  auto* label = new QHBoxLayout;
  label->setSpacing(6);
  label->addWidget(new ProviderLogo(provider, 14), 0, Qt::AlignVCenter);
  label->addWidget(new TextLabel(text.name, Fonts::system(13, QFont::Medium), SystemColors::label()), 0,
                   Qt::AlignVCenter);
  label->addWidget(presence_, 0, Qt::AlignVCenter);
  header->addLayout(label);
  header->addStretch(1);
  // Both move buttons share one setup; step -1 moves the provider toward the start of the order,
  // +1 toward the end.
  for (auto [button, help, name, step] :
       {std::tuple{up_, ProvidersPageModel::moveUpHelp(), text.moveUpName, -1},
        std::tuple{down_, ProvidersPageModel::moveDownHelp(), text.moveDownName, 1}}) {
    button->setToolTip(help);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setFixedSize(22, 22);
    // The init-capture copies the structured binding step into the lambda.
    connect(button, &QAbstractButton::clicked, this, [this, step = step] { move(step); });
    header->addWidget(button, 0, Qt::AlignVCenter);
  }
  layout->addLayout(header);

  dataSource_->setPlainText(text.dataSource);
  dataSource_->setWordWrap(true);
  // Selectable with the mouse, for copying a path; not a stop for Tab,
  // where it would show no focus.
  dataSource_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(dataSource_);

  // The note exists only when rowText supplies one.
  if (text.note) {
    note_ = new TextLabel(*text.note, calloutFont(), SystemColors::secondaryLabel());
    note_->setWordWrap(true);
    layout->addWidget(note_);
  }

  if (text.hasLiveLimitsSwitch) {
    liveLimits_ = new vuro::SettingsSwitch;
    liveLimits_->setCheckable(true);
    connect(liveLimits_, &vuro::SettingsSwitch::userToggled, this, [this](bool on) {
      preferences_.setClaudeLiveLimits(on);
      // As with the enabled switch, the stored value decides the shown state.
      liveLimits_->setChecked(preferences_.claudeLiveLimits());
    });
    auto* row = new vuro::SettingsRow(ProvidersPageModel::liveLimitsTitle(), ProvidersPageModel::liveLimitsSubtitle(),
                                      liveLimits_);
    // The embedded row's own margins are zeroed so it adds no inset inside this row's layout.
    row->setContentsMargins(0, 0, 0, 0);
    if (row->layout()) row->layout()->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row);
  }

  // The re-read line: one re-read at a time, the model's set decides.
  auto* reread = new QHBoxLayout;
  connect(reread_, &QPushButton::clicked, this, [this] {
    // A provider already in the model's rereading set starts nothing, so repeated clicks give one
    // re-read.
    if (!model_.rereading().count(provider_)) model_.reread(provider_);
  });
  reread->addWidget(reread_, 0, Qt::AlignVCenter);
  reread->addWidget(spinner_, 0, Qt::AlignVCenter);
  reread->addStretch(1);
  layout->addLayout(reread);
}

void ProviderRow::refresh(std::size_t index, std::size_t count) {
  // Everything below is read again at each call, so calling it twice shows the same state.
  enabled_->setChecked(!preferences_.disabledProviders().count(provider_));

  // Presence is a look at the disk, made at each refresh and never kept.
  const ProvidersPageModel::PresenceMark mark = ProvidersPageModel::presenceMark(locations_.isPresent(provider_));
  // A found provider's mark is green, a missing one's secondary.
  presence_->setPlainText(mark.text);
  presence_->setColour(mark.found ? SystemColors::green() : SystemColors::secondaryLabel());

  // The page passes the row's place in the order; ProvidersPageModel decides from it which move
  // buttons are enabled.
  up_->setEnabled(ProvidersPageModel::canMoveUp(index));
  down_->setEnabled(ProvidersPageModel::canMoveDown(index, count));

  if (liveLimits_) liveLimits_->setChecked(preferences_.claudeLiveLimits());

  // The state follows whether this provider is in the rereading set, which the page watches
  // through the model's rereading property.
  const ProvidersPageModel::RereadState state =
      ProvidersPageModel::rereadState(provider_, model_.rereading().count(provider_));
  // The text and accessible name are set only when they differ, so a refresh that changes nothing
  // leaves the button untouched.
  if (reread_->text() != state.title) reread_->setText(state.title);
  if (reread_->accessibleName() != state.name) reread_->setAccessibleName(state.name);
  reread_->setEnabled(state.enabled);
  spinner_->setVisible(state.spinning);
}

void ProviderRow::move(int step) {
  std::vector<ProviderID> order = preferences_.providerOrder();
  // The order is written only when ProvidersPageModel::move changed it, so a move past an end
  // writes nothing.
  if (ProvidersPageModel::move(order, provider_, step)) preferences_.setProviderOrder(order);
}

}  // namespace tokvane
