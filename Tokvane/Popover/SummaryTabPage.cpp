/*
 * Builds a summary tab page: a hidden machine-scope switch above a single content widget, plus a
 * refresh that picks which summary to show and passes it to the content's show callback. The page
 * observes the model and the preferences. A change to the summary, indexing, machines, summary
 * unit or machine scope reruns refresh, which does nothing until setContent has supplied both a
 * widget and a callback. The static shownSummary choice is shared by refresh and shownMachines, so
 * the switch, the shown summary and the machine rows are decided by the same inputs.
 */
#include "Tokvane/Popover/SummaryTabPage.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"

namespace tokvane {

SummaryTabPage::SummaryTabPage(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Whose usage: shown only while another machine shares its own.
  scopeRow_ = new QWidget(this);
  auto* scopeLayout = new QHBoxLayout(scopeRow_);
  scopeLayout->setContentsMargins(0, 0, 0, 10);
  scopePicker_ =
      new SegmentedControl(QStringLiteral("Machines"), {QStringLiteral("All machines"), QStringLiteral("This machine")},
                           SegmentedControl::Style::small(), scopeRow_);
  scopePicker_->setObjectName(QStringLiteral("machineScope"));
  scopeLayout->addWidget(scopePicker_);
  scopeLayout->addStretch(1);
  layout->addWidget(scopeRow_);
  // Stays hidden until refresh finds more than one counted machine.
  scopeRow_->hide();
  connect(scopePicker_, &SegmentedControl::chosen, this, [this](int index) {
    // Index 0 is "All machines", following the order of the labels given to the picker above.
    preferences_.setMachineScope(index == 0 ? MachineScope::all : MachineScope::thisMachine);
  });
  modelSubscription_ = model_.observe([this](AppModel::Property property) {
    // Only these three model properties can change what the tab shows; any other property leaves
    // the page as it is.
    if (property == AppModel::Property::summary || property == AppModel::Property::indexing ||
        property == AppModel::Property::machines) {
      refresh();
    }
  });
  preferencesSubscription_ = preferences_.observe([this](Preferences::Property property) {
    if (property == Preferences::Property::summaryUnit || property == Preferences::Property::machineScope) refresh();
  });
}

SummaryTabPage::~SummaryTabPage() = default;

void SummaryTabPage::setContent(QWidget* content, Show show) {
  content_ = content;
  show_ = std::move(show);
  // Added after the scope row in the same vertical layout, so the content sits below the switch;
  // the refresh that follows fills it with the current state at once.
  layout()->addWidget(content_);
  refresh();
}

SummaryTabPage::Shown SummaryTabPage::shownSummary(const UsageSummary& thisMachine,
                                                   const std::optional<MachineUsage>& machines, MachineScope scope) {
  // The switch is offered only when more than one machine is counted. With machine usage absent,
  // or only this machine counted, this machine's summary is shown whatever scope is stored.
  const bool offered = machines && machines->countedMachines() > 1;
  const bool all = offered && scope == MachineScope::all;
  // The pointer refers into one of the two arguments, so it is valid only as long as they are.
  return Shown{all ? &machines->allMachines : &thisMachine, offered, all};
}

std::vector<MachineUsage::Total> SummaryTabPage::shownMachines() const {
  const Shown shown = shownSummary(model_.summary(), model_.machineUsage(), preferences_.machineScope());
  if (!shown.allMachines) return {};
  return model_.machineUsage()->totals;
}

void SummaryTabPage::refresh() {
  if (content_ == nullptr || !show_) return;
  const Shown shown = shownSummary(model_.summary(), model_.machineUsage(), preferences_.machineScope());
  scopeRow_->setVisible(shown.offersScope);
  // Synced even while the row is hidden, so the selection already matches the stored scope if the
  // row appears later.
  scopePicker_->setSelectedIndex(shown.allMachines ? 0 : 1);
  show_(*shown.summary, model_.indexing(), preferences_.summaryUnit());
  // Run after each show, since new texts can change the height the page needs for its width.
  relayoutFrom(content_);
}

QSize SummaryTabPage::sizeHint() const {
  // Until something gave it a size, the tab is measured at the popover's width.
  const int w = testAttribute(Qt::WA_Resized) ? width() : statsContentWidth;
  const int h = heightForWidth(w);
  // A negative height means the layout has no width-dependent height, so the plain size hint's
  // height is used instead.
  return QSize(w, h >= 0 ? h : QWidget::sizeHint().height());
}

std::shared_ptr<const Calendar> SummaryTabPage::localCalendar() {
  // A function-local static, so a single calendar is made on first use and the same one is handed
  // to every caller.
  static const auto calendar = std::make_shared<const LocalCalendar>();
  return calendar;
}

}  // namespace tokvane
