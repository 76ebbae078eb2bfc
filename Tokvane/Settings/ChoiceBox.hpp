#pragma once

#include <QComboBox>
#include <QStringList>

namespace tokvane {

// A settings picker: a combo box whose entries and selection follow the
// preferences in place. Setting the same entries again keeps the popup and
// the focus untouched; only the user's choice (`activated`) writes.
class ChoiceBox final : public QComboBox {
  Q_OBJECT

 public:
  explicit ChoiceBox(QWidget* parent = nullptr);

  // Shows `texts` with the entry at `selected` chosen, rebuilding the list
  // only when the texts changed.
  void setChoices(const QStringList& texts, int selected);
  QStringList texts() const;
};

}  // namespace tokvane
