/*
 * Builds the Stats tab as a SummaryTabPage that holds one SummarySection: the page feeds the
 * section its content, and the section's unit choice is written to the preferences.
 */
#include "Tokvane/Stats/StatsTab.hpp"

#include "Tokvane/Popover/SummaryTabPage.hpp"
#include "Tokvane/Stats/SummarySection.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"

namespace tokvane {

QWidget* makeStatsTab(AppModel& model, Preferences& preferences, QWidget* parent) {
  auto* page = new SummaryTabPage(model, preferences, parent);
  page->setObjectName(QStringLiteral("statsTab"));
  auto* section = new SummarySection(SummaryTabPage::localCalendar(), page);
  // The lambda holds preferences by reference, so the Preferences object must outlive the page.
  QObject::connect(section, &SummarySection::unitChosen, page,
                   [&preferences](SummaryUnit unit) { preferences.setSummaryUnit(unit); });
  page->setContent(section, [section](const UsageSummary& summary, const std::optional<IndexingProgress>& indexing,
                                      SummaryUnit unit) { section->setContent(summary, indexing, unit); });
  return page;
}

}  // namespace tokvane
