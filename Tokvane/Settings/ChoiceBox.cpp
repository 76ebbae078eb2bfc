/*
 * A combo box that rebuilds its entries only when their texts differ, so repeating the same list
 * leaves an open popup untouched.
 */
#include "Tokvane/Settings/ChoiceBox.hpp"

#include <QSignalBlocker>

namespace tokvane {

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  setFocusPolicy(Qt::StrongFocus);
}

void ChoiceBox::setChoices(const QStringList& texts, int selected) {
  if (texts != this->texts()) {
    // Signals stay blocked while the list is cleared and refilled.
    const QSignalBlocker quiet(this);
    clear();
    addItems(texts);
  }
  if (selected != currentIndex()) setCurrentIndex(selected);
}

QStringList ChoiceBox::texts() const {
  QStringList result;
  result.reserve(count());
  for (int i = 0; i < count(); ++i) result.push_back(itemText(i));
  return result;
}

}  // namespace tokvane
