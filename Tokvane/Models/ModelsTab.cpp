/*
 * Builds the Models tab as a SummaryTabPage named modelsTab with a ModelsTabContent as its body.
 * On each refresh, the page's closure hands the content the machines the page shows first, and
 * then the summary, indexing state and unit.
 */
#include "Tokvane/Models/ModelsTab.hpp"

#include "Tokvane/Models/ModelsTabContent.hpp"
#include "Tokvane/Popover/SummaryTabPage.hpp"

namespace tokvane {

QWidget* makeModelsTab(AppModel& model, Preferences& preferences, QWidget* parent) {
  auto* page = new SummaryTabPage(model, preferences, parent);
  page->setObjectName(QStringLiteral("modelsTab"));
  auto* content = new ModelsTabContent(SummaryTabPage::localCalendar(), page);
  page->setContent(content, [page, content](const UsageSummary& summary,
                                            const std::optional<IndexingProgress>& indexing, SummaryUnit unit) {
    // By machine while the summary is every machine's.
    content->setMachines(page->shownMachines());
    content->setContent(summary, indexing, unit);
  });
  return page;
}

}  // namespace tokvane
