/*
 * Shows one ProviderRow per provider in fixed slots and reorders them by reparenting when the
 * provider order changes. Rows are created once and kept in rows_ by provider; slots_ are position
 * containers in the section. refresh() moves each row into the slot matching its place in
 * providerOrder, keeps the keyboard focus, and refreshes every row with its index. A preference
 * change also goes through handle(), which queues the engine's work for the next event-loop turn;
 * the model's rereading and presence changes only refresh.
 */
#include "Tokvane/Settings/ProvidersPage.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "Tokvane/Settings/ProviderRow.hpp"
#include "Tokvane/Settings/ProvidersPageModel.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/FocusOrder.hpp"
#include "TokvaneQt/Controls/SymbolButton.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"
#include "VuroSettings/SettingsSection.hpp"

namespace tokvane {

namespace {

// The privacy note: the lock symbol beside the text, both secondary.
class PrivacyNote final : public QWidget {
 public:
  PrivacyNote() {
    auto* layout = new QHBoxLayout(this);
    // The left margin leaves room for the lock painted at x 12, 16 wide, so the text starts 6
    // after it.
    layout->setContentsMargins(12 + 16 + 6, 8, 12, 8);
    auto* text = new TextLabel(ProvidersPageModel::privacyNote(), Fonts::system(13), SystemColors::secondaryLabel());
    text->setWordWrap(true);
    layout->addWidget(text, 1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol is centred vertically: a note 40 high paints it at y 12.
    SymbolCache::paint(painter, ProvidersPageModel::privacySymbol(), QRectF(12, (height() - 16) / 2.0, 16, 16),
                       SystemColors::secondaryLabel().resolve(palette()));
  }
};

}  // namespace

ProvidersPage::ProvidersPage(AppModel& model, Preferences& preferences, ProviderLocations locations, QWidget* parent)
    : vuro::SettingsForm(parent),
      model_(model),
      preferences_(preferences),
      locations_(std::move(locations)),
      section_(addSection(ProvidersPageModel::sectionHeader(), ProvidersPageModel::sectionFooter())) {
  for (ProviderID provider : allProviders) {
    // Rows start without a parent; refresh() places them into slots.
    rows_[provider] = new ProviderRow(provider, model_, preferences_, locations_);
    auto* slot = new QWidget;
    auto* layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    slots_.push_back(slot);
    section_->addRow(slot);
  }
  // The privacy note gets a section of its own after the providers.
  addSection()->addRow(new PrivacyNote);
  // On this first call no slot holds a row, so rows() is empty, reordered is true and every row is
  // placed.
  refresh();

  preferencesSubscription_ = preferences_.observe([this](Preferences::Property property) {
    // handle() runs before refresh(), and every preference change refreshes the page.
    handle(property);
    refresh();
  });
  modelSubscription_ = model_.observe([this](AppModel::Property property) {
    if (property == AppModel::Property::rereading || property == AppModel::Property::present) refresh();
  });
}

// Reads the shown order from the slots: each slot's direct ProviderRow child, skipping empty
// slots.
std::vector<ProviderRow*> ProvidersPage::rows() const {
  std::vector<ProviderRow*> shown;
  shown.reserve(slots_.size());
  for (QWidget* slot : slots_) {
    if (auto* row = slot->findChild<ProviderRow*>(QString(), Qt::FindDirectChildrenOnly)) shown.push_back(row);
  }
  return shown;
}

void ProvidersPage::refresh() {
  // Preferences keeps the order complete: each provider once.
  const std::vector<ProviderID>& order = preferences_.providerOrder();
  const std::vector<ProviderRow*> shown = rows();
  bool reordered = shown.size() != order.size();
  // The order differs when a count or any position does not match.
  for (std::size_t i = 0; !reordered && i < order.size(); ++i) reordered = shown[i]->provider() != order[i];

  if (reordered) {
    // A row that moves takes the keyboard focus with it.
    QPointer<QWidget> focused = QApplication::focusWidget();
    // Focus outside this page is not touched.
    if (focused && !isAncestorOf(focused)) focused = nullptr;
    for (std::size_t i = 0; i < order.size() && i < slots_.size(); ++i) {
      ProviderRow* row = rows_.at(order[i]);
      // A row already in its slot stays; a reparented widget is hidden by Qt, hence show().
      if (row->parentWidget() != slots_[i]) {
        row->setParent(slots_[i]);
        slots_[i]->layout()->addWidget(row);
        row->show();
      }
    }
    // Tab goes through the rows in their new order.
    FocusOrder::follow(*this);
    // Rows are refreshed before focus is restored, so the move buttons' enabled state is current
    // when choosing the target.
    for (std::size_t i = 0; i < order.size(); ++i) rows_.at(order[i])->refresh(i, order.size());
    if (focused) {
      // A move button that can no longer move hands the focus to its twin.
      QWidget* target = focused;
      // Moving a row to the top with its up button disables that button, so the focus goes to the
      // same row's down button.
      if (!target->isEnabled()) {
        for (const auto& [provider, row] : rows_) {
          if (target == row->upButton()) target = row->downButton();
          else if (target == row->downButton()) target = row->upButton();
        }
      }
      target->setFocus(Qt::OtherFocusReason);
    }
    return;
  }
  // With the order unchanged, rows are only refreshed in place.
  for (std::size_t i = 0; i < order.size(); ++i) rows_.at(order[i])->refresh(i, order.size());
}

void ProvidersPage::handle(Preferences::Property property) {
  // The engine's work runs on the next turn of the loop, not inside the
  // preferences' notification; the page neither waits for nor keeps it.
  std::weak_ptr<AppModel> weak = model_.weak_from_this();
  if (property == Preferences::Property::disabledProviders || property == Preferences::Property::claudeLiveLimits) {
    // Enabling, disabling or the live-limits switch recomputes presence and re-evaluates limits
    // for the present providers.
    QTimer::singleShot(0, qApp, [weak] {
      if (auto model = weak.lock()) {
        model->updatePresent();
        model->limitsService().reevaluate(model->present());
      }
    });
  } else if (property == Preferences::Property::providerOrder) {
    // A new order makes the model refresh.
    QTimer::singleShot(0, qApp, [weak] {
      if (auto model = weak.lock()) model->refresh(false);
    });
  }
}

}  // namespace tokvane
