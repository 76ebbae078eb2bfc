/*
 * Builds the Stats and Models tabs as pages that reload their content from the app model and the
 * preferences. TabPage subscribes to summary and indexing changes on the model and to unit changes
 * on the preferences, calling the subclass's refresh for each. Each subclass also calls refresh
 * once at the end of its own constructor, after its content widget exists. A refresh pulls the
 * current summary, indexing state and unit, hands them to the content widget, then calls
 * relayoutFrom on it.
 */
#include "Tokvane/Stats/SummaryTabs.hpp"

#include <QVBoxLayout>
#include <memory>

#include "Tokvane/Stats/ModelsTabContent.hpp"
#include "Tokvane/Stats/SummarySection.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"

namespace tokvane {

namespace {

// The calendar the ledger's days are counted in.
std::shared_ptr<const Calendar> localCalendar() {
  // A function-local static: one calendar is created on the first call and shared by both tabs.
  static const auto calendar = std::make_shared<const LocalCalendar>();
  return calendar;
}

// A tab whose natural height is its height for its width.
class TabPage : public QWidget {
 public:
  TabPage(AppModel& model, Preferences& preferences, QWidget* parent)
      : QWidget(parent), model_(model), preferences_(preferences) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The subscriptions are kept as members for the page's lifetime; their callbacks capture this.
    modelSubscription_ = model_.observe([this](AppModel::Property property) {
      if (property == AppModel::Property::summary || property == AppModel::Property::indexing) refresh();
    });
    preferencesSubscription_ = preferences_.observe([this](Preferences::Property property) {
      if (property == Preferences::Property::summaryUnit) refresh();
    });
  }

  QSize sizeHint() const override {
    // Until something gave it a size, the tab is measured at the popover's width.
    const int w = testAttribute(Qt::WA_Resized) ? width() : statsContentWidth;
    const int h = heightForWidth(w);
    // Falls back to the plain size hint's height when heightForWidth gives a negative value.
    return QSize(w, h >= 0 ? h : QWidget::sizeHint().height());
  }

 protected:
  virtual void refresh() = 0;

  AppModel& model_;
  Preferences& preferences_;

 private:
  std::shared_ptr<Subscription> modelSubscription_;
  std::shared_ptr<Subscription> preferencesSubscription_;
};

class StatsTab final : public TabPage {
 public:
  StatsTab(AppModel& model, Preferences& preferences, QWidget* parent) : TabPage(model, preferences, parent) {
    setObjectName(QStringLiteral("statsTab"));
    section_ = new SummarySection(localCalendar(), this);
    layout()->addWidget(section_);
    QObject::connect(section_, &SummarySection::unitChosen, this,
                     [this](SummaryUnit unit) { preferences_.setSummaryUnit(unit); });
    refresh();
  }

 protected:
  void refresh() override {
    section_->setContent(model_.summary(), model_.indexing(), preferences_.summaryUnit());
    relayoutFrom(section_);
  }

 private:
  SummarySection* section_;
};

class ModelsTab final : public TabPage {
 public:
  ModelsTab(AppModel& model, Preferences& preferences, QWidget* parent) : TabPage(model, preferences, parent) {
    setObjectName(QStringLiteral("modelsTab"));
    content_ = new ModelsTabContent(localCalendar(), this);
    layout()->addWidget(content_);
    refresh();
  }

 protected:
  void refresh() override {
    content_->setContent(model_.summary(), model_.indexing(), preferences_.summaryUnit());
    relayoutFrom(content_);
  }

 private:
  ModelsTabContent* content_;
};

}  // namespace

QWidget* makeStatsTab(AppModel& model, Preferences& preferences, QWidget* parent) {
  return new StatsTab(model, preferences, parent);
}

QWidget* makeModelsTab(AppModel& model, Preferences& preferences, QWidget* parent) {
  return new ModelsTab(model, preferences, parent);
}

}  // namespace tokvane
