#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include "VuroSettings/SymbolPainter.hpp"

namespace vuro {

// A bare symbol, size x size, in a fixed colour or (with no colour) the
// palette's secondary colour.
class SymbolView : public QWidget {
  Q_OBJECT

 public:
  SymbolView(QString symbol, QColor color, SymbolPainter symbols, int size, QWidget* parent = nullptr);

  const QString& symbol() const { return symbol_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QColor color_;
  SymbolPainter symbols_;
};

}  // namespace vuro
