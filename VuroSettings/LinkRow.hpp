#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include "VuroSettings/SymbolPainter.hpp"

namespace vuro {

// A row that is one flat button: a SettingsIcon and a title; the whole row
// is the click target.
class LinkRow : public QAbstractButton {
  Q_OBJECT

 public:
  LinkRow(const QString& title, QString symbol, QColor tint, SymbolPainter symbols, QWidget* parent = nullptr);

  const QString& symbol() const { return symbol_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QColor tint_;
  SymbolPainter symbols_;
};

}  // namespace vuro
