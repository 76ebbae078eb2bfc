/*
 * Keeps the Usage tab's column of provider cards in step with the model, the preferences and a
 * clock. Every trigger goes through rebuild: the constructor, a relevant model or preferences
 * notification, the 30-second timer, or a new clock. When no provider is visible, rebuild shows
 * the no-providers view and stops the timer. Otherwise it removes that view, keeps the timer
 * running, and either recreates the cards or hands each existing card a fresh value. Every card's
 * value in one pass shares a single now, and setValue skips cards whose value is unchanged.
 */
#include "Tokvane/Usage/UsageTab.hpp"

#include <QTimer>
#include <QVBoxLayout>

#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "Tokvane/Usage/NoProvidersView.hpp"
#include "Tokvane/Usage/ProviderCardText.hpp"
#include "Tokvane/Usage/ProviderSection.hpp"

namespace tokvane {

namespace {

// Rebuilds this often while cards show, so countdowns move on even when the model reports nothing
// new.
constexpr int tickMilliseconds = 30'000;
constexpr int cardSpacing = 24;

}  // namespace

UsageTab::UsageTab(AppModel& model, Preferences& preferences, ProviderLocations locations, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences), locations_(std::move(locations)), clock_([] {
        return Date::now();
      }) {
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(cardSpacing);
  layout_->setAlignment(Qt::AlignTop);

  ticker_ = new QTimer(this);
  ticker_->setInterval(tickMilliseconds);
  connect(ticker_, &QTimer::timeout, this, &UsageTab::rebuild);

  // Only limit and presence changes affect the cards; other model properties are ignored.
  modelSubscription_ = model_.observe([this](AppModel::Property property) {
    if (property == AppModel::Property::limits || property == AppModel::Property::present) rebuild();
  });
  preferencesSubscription_ = preferences_.observe([this](Preferences::Property property) {
    if (property == Preferences::Property::providerOrder || property == Preferences::Property::disabledProviders) {
      rebuild();
    }
  });
  rebuild();
}

UsageTab::~UsageTab() = default;

void UsageTab::setClock(std::function<Date()> clock) {
  clock_ = std::move(clock);
  rebuild();
}

std::vector<ProviderID> UsageTab::shownProviders() const {
  std::vector<ProviderID> shown;
  for (const ProviderSection* section : sections_) shown.push_back(section->value().provider);
  return shown;
}

void UsageTab::rebuild() {
  const std::vector<ProviderID> visible = visibleProviders(preferences_.enabledProviders(), model_.present());
  if (visible.empty()) {
    ticker_->stop();
    for (ProviderSection* section : sections_) delete section;
    sections_.clear();
    const auto reason = NoProvidersView::reasonFor(!preferences_.enabledProviders().empty());
    // A view with a different reason is replaced rather than altered; one with the same reason
    // stays, so repeated empty rebuilds don't recreate it.
    if (empty_ != nullptr && empty_->reason() != reason) {
      delete empty_;
      empty_ = nullptr;
    }
    if (empty_ == nullptr) {
      empty_ = new NoProvidersView(locations_, reason, this);
      layout_->addWidget(empty_);
    }
    updateGeometry();
    return;
  }
  if (empty_ != nullptr) {
    delete empty_;
    empty_ = nullptr;
  }
  // QTimer::start restarts an active timer's interval, so starting it on every rebuild would keep
  // pushing the next tick back while the model changes often.
  if (!ticker_->isActive()) ticker_->start();

  // Read once, so every card built or updated in this pass counts from the same instant.
  const Date now = clock_();
  // A provider with no entry in the model's limits gets a value whose limits are empty.
  auto valueFor = [&](ProviderID provider) {
    ProviderSection::Value value{provider, std::nullopt, now};
    const auto found = model_.limits().find(provider);
    if (found != model_.limits().end()) value.limits = found->second;
    return value;
  };
  // Cards keep their place while the list of providers stays the same.
  if (shownProviders() != visible) {
    // Any difference in members or order drops every card and builds new ones in the visible
    // order.
    for (ProviderSection* section : sections_) delete section;
    sections_.clear();
    for (ProviderID provider : visible) {
      auto* section = new ProviderSection(
          valueFor(provider), [this] { model_.refresh(true); }, this);
      layout_->addWidget(section);
      sections_.push_back(section);
    }
  } else {
    // Same list: values are replaced in place, so a plain tick only changes each value's now.
    for (ProviderSection* section : sections_) section->setValue(valueFor(section->value().provider));
  }
  // The popover measures its content again.
  updateGeometry();
}

}  // namespace tokvane
