/*
 * Sets up a scroll area whose resizable, transparent body holds a vertical layout ending in a
 * stretch. Sections and free widgets are inserted above that stretch, so they pack at the top
 * however tall the pane is.
 */
#include "VuroSettings/SettingsForm.hpp"

#include <QVBoxLayout>

#include "VuroSettings/SettingsSection.hpp"

namespace vuro {

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent), layout_(nullptr) {
  setFrameShape(QFrame::NoFrame);
  // Only the controls inside take the keyboard focus; the page scrolls to
  // the one that has it.
  setFocusPolicy(Qt::NoFocus);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  layout_ = new QVBoxLayout(body);
  layout_->setContentsMargins(20, 20, 20, 20);
  layout_->setSpacing(20);
  layout_->addStretch(1);
  setWidget(body);
  viewport()->setAutoFillBackground(false);
}

SettingsSection* SettingsForm::addSection(const QString& header, const QString& footer) {
  auto* section = new SettingsSection(header, footer);
  addWidget(section);
  return section;
}

// count() - 1 is the stretch's index: in a new form the count is 1, so the first widget goes in at
// 0.
void SettingsForm::addWidget(QWidget* widget) { layout_->insertWidget(layout_->count() - 1, widget); }

int SettingsForm::sectionCount() const {
  return static_cast<int>(widget()->findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly).size());
}

SettingsSection* SettingsForm::section(int index) const {
  const QList<SettingsSection*> sections = widget()->findChildren<SettingsSection*>(Qt::FindDirectChildrenOnly);
  // Sections are looked up among the body's direct children, so free widgets from addWidget are
  // skipped; an index out of range gives null.
  return index >= 0 && index < sections.size() ? sections[index] : nullptr;
}

}  // namespace vuro
