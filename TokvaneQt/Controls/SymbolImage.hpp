#pragma once

#include <QString>
#include <QWidget>

#include "TokvaneQt/Appearance/DynamicColor.hpp"

namespace tokvane {

// One symbol of the set, size x size, not interactive, in a named colour
// resolved against the widget's own palette at paint time (it follows light
// and dark without being rebuilt).
class SymbolImage final : public QWidget {
  Q_OBJECT

 public:
  SymbolImage(QString symbol, int size, DynamicColor colour, QWidget* parent = nullptr);

  const QString& symbol() const { return symbol_; }
  const DynamicColor& colour() const { return colour_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  DynamicColor colour_;
};

}  // namespace tokvane
