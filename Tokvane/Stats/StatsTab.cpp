#include "Tokvane/Stats/StatsTab.hpp"

#include <QLayout>

#include "Tokvane/Popover/SummaryTabPage.hpp"
#include "Tokvane/Stats/SummarySection.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"

namespace tokvane {

namespace {

class StatsTab final : public SummaryTabPage {
 public:
  StatsTab(AppModel& model, Preferences& preferences, QWidget* parent) : SummaryTabPage(model, preferences, parent) {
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

}  // namespace

QWidget* makeStatsTab(AppModel& model, Preferences& preferences, QWidget* parent) {
  return new StatsTab(model, preferences, parent);
}

}  // namespace tokvane
