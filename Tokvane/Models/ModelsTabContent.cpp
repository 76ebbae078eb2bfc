/*
 * Stacks the breakdown table, the indexing row and the empty-text label in one column with a
 * stretch below. Each setContent picks which of the three shows, and setMachines goes straight to
 * the table.
 */
#include "Tokvane/Models/ModelsTabContent.hpp"

#include <QVBoxLayout>
#include <utility>

#include "Tokvane/Models/SummaryTable.hpp"
#include "Tokvane/Popover/IndexingRow.hpp"
#include "Tokvane/Popover/SummaryDisplay.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"

namespace tokvane {

ModelsTabContent::ModelsTabContent(std::shared_ptr<const Calendar> calendar, QWidget* parent) : QWidget(parent) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);
  table_ = new SummaryTable(std::move(calendar), this);
  indexing_ = new IndexingRow(this);
  empty_ = new TextLabel(Fonts::system(13), SystemColors::secondaryLabel(), this);
  stack->addWidget(table_);
  stack->addWidget(indexing_);
  stack->addWidget(empty_);
  stack->addStretch(1);
  // Sets the three widgets' visibility and the empty text before any real summary arrives.
  setContent(UsageSummary::empty(), std::nullopt, SummaryUnit::cost);
}

void ModelsTabContent::setContent(const UsageSummary& summary, const std::optional<IndexingProgress>& indexing,
                                  SummaryUnit unit) {
  const bool hasTools = !summary.tools.empty();
  table_->setVisible(hasTools);
  // The table is fed only while it shows, so a summary without tools leaves its previous rows
  // untouched until tools return.
  if (hasTools) table_->setSummary(summary, unit);
  indexing_->setVisible(!hasTools && indexing.has_value());
  // The progress is passed on even while the table hides the row, so the row is current when the
  // table goes.
  if (indexing) indexing_->setProgress(*indexing);
  empty_->setVisible(!hasTools && !indexing.has_value());
  // The text is set whatever shows, so it is ready when the label appears.
  empty_->setPlainText(SummaryDisplay::emptyText(summary));
  relayoutFrom(this);
}

void ModelsTabContent::setMachines(std::vector<MachineUsage::Total> machines) {
  table_->setMachines(std::move(machines));
}

}  // namespace tokvane
