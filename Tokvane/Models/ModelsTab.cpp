#include "Tokvane/Models/ModelsTab.hpp"

#include <QLayout>

#include "Tokvane/Models/ModelsTabContent.hpp"
#include "Tokvane/Popover/SummaryTabPage.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"

namespace tokvane {

namespace {

class ModelsTab final : public SummaryTabPage {
 public:
  ModelsTab(AppModel& model, Preferences& preferences, QWidget* parent) : SummaryTabPage(model, preferences, parent) {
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

QWidget* makeModelsTab(AppModel& model, Preferences& preferences, QWidget* parent) {
  return new ModelsTab(model, preferences, parent);
}

}  // namespace tokvane
