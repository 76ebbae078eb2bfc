#include "Tokvane/Popover/SummaryTabPage.hpp"

#include <QVBoxLayout>

#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"

namespace tokvane {

SummaryTabPage::SummaryTabPage(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  modelSubscription_ = model_.observe([this](AppModel::Property property) {
    if (property == AppModel::Property::summary || property == AppModel::Property::indexing) refresh();
  });
  preferencesSubscription_ = preferences_.observe([this](Preferences::Property property) {
    if (property == Preferences::Property::summaryUnit) refresh();
  });
}

SummaryTabPage::~SummaryTabPage() = default;

void SummaryTabPage::setContent(QWidget* content, Show show) {
  content_ = content;
  show_ = std::move(show);
  layout()->addWidget(content_);
  refresh();
}

void SummaryTabPage::refresh() {
  if (content_ == nullptr || !show_) return;
  show_(model_.summary(), model_.indexing(), preferences_.summaryUnit());
  relayoutFrom(content_);
}

QSize SummaryTabPage::sizeHint() const {
  // Until something gave it a size, the tab is measured at the popover's width.
  const int w = testAttribute(Qt::WA_Resized) ? width() : statsContentWidth;
  const int h = heightForWidth(w);
  return QSize(w, h >= 0 ? h : QWidget::sizeHint().height());
}

std::shared_ptr<const Calendar> SummaryTabPage::localCalendar() {
  static const auto calendar = std::make_shared<const LocalCalendar>();
  return calendar;
}

}  // namespace tokvane
