/*
 * Stacks a bold header, a SectionBox holding the rows and a muted footer. Empty header or footer
 * labels are hidden, and the box is shown only while at least one of its rows is visible.
 */
#include "VuroSettings/SettingsSection.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "VuroSettings/SecondaryLabel.hpp"
#include "VuroSettings/SectionBox.hpp"

namespace vuro {

SettingsSection::SettingsSection(const QString& header, const QString& footer, QWidget* parent)
    : QWidget(parent), header_(new QLabel(header)), footer_(new SecondaryLabel(footer, 11)), box_(new SectionBox) {
  QFont headerFont = font();
  headerFont.setPixelSize(13);
  headerFont.setWeight(QFont::DemiBold);
  header_->setFont(headerFont);
  header_->setTextFormat(Qt::PlainText);
  header_->setWordWrap(true);
  header_->setContentsMargins(2, 0, 2, 0);
  header_->setVisible(!header.isEmpty());
  footer_->setWordWrap(true);
  footer_->setContentsMargins(2, 0, 2, 0);
  footer_->setVisible(!footer.isEmpty());

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(header_);
  layout->addWidget(box_);
  layout->addWidget(footer_);
  // An empty section (a header alone) shows no box.
  box_->setVisible(false);
}

void SettingsSection::addRow(QWidget* row) {
  box_->rows()->addWidget(row);
  // update repaints the box so the separators are redrawn for the new last row.
  box_->setVisible(true);
  box_->update();
}

// Counts every row in the box, hidden ones too; row() indexes the same list.
int SettingsSection::rowCount() const { return box_->rows()->count(); }

QWidget* SettingsSection::row(int index) const {
  if (index < 0 || index >= rowCount()) return nullptr;
  return box_->rows()->itemAt(index)->widget();
}

void SettingsSection::setRowVisible(QWidget* row, bool visible) {
  // A row that is not in this section's box is ignored, so it cannot change this box's visibility.
  if (row == nullptr || box_->rows()->indexOf(row) < 0) return;
  row->setVisible(visible);
  // Hiding the last visible row hides the whole box, while the header and footer stay as they are.
  box_->setVisible(visibleRowCount() > 0);
  box_->update();
}

int SettingsSection::visibleRowCount() const { return static_cast<int>(box_->shownRows().size()); }

QString SettingsSection::header() const { return header_->text(); }

void SettingsSection::setHeader(const QString& header) {
  header_->setText(header);
  header_->setVisible(!header.isEmpty());
}

QString SettingsSection::footer() const { return footer_->text(); }

void SettingsSection::setFooter(const QString& footer) {
  footer_->setText(footer);
  footer_->setVisible(!footer.isEmpty());
}

}  // namespace vuro
