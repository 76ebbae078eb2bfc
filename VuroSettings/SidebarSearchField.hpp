#pragma once

#include <QWidget>

#include "VuroSettings/SymbolPainter.hpp"

class QAbstractButton;
class QLineEdit;

namespace vuro {

class SettingsRouter;

// The sidebar's search field: a magnifying glass, a frameless text field
// bound to the router's query, and a clear button while there is any text
// (spaces too), on a faint rounded ground.
class SidebarSearchField : public QWidget {
  Q_OBJECT

 public:
  SidebarSearchField(SettingsRouter& router, SymbolPainter symbols, QWidget* parent = nullptr);

  QLineEdit* lineEdit() const { return edit_; }
  QAbstractButton* clearButton() const { return clear_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Redraws the field's focus frame as its text edit gains or loses the
  // focus.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void follow();

  SettingsRouter& router_;
  QLineEdit* edit_;
  QAbstractButton* clear_;
};

}  // namespace vuro
