#pragma once

#include <QAbstractButton>
#include <QString>

namespace tokvane {

// A borderless button showing one symbol of the symbol set, tinted with the
// secondary label colour (the label colour while pressed, the tertiary one
// while disabled). It keeps room around the symbol for the focus ring, a
// circle around it while the keyboard focus is here.
class SymbolButton final : public QAbstractButton {
  Q_OBJECT

 public:
  SymbolButton(const QString& symbol, int size, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  int size_;
};

}  // namespace tokvane
