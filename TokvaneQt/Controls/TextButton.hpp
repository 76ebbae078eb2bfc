#pragma once

#include <QAbstractButton>

#include "TokvaneQt/Appearance/DynamicColor.hpp"

namespace tokvane {

// A borderless button drawn as text (a link or a plain text button), in a
// colour of its own; the pointer turns into a hand over it. The text keeps
// room around it for the focus ring, a capsule around it while the keyboard
// focus is here.
class TextButton final : public QAbstractButton {
  Q_OBJECT

 public:
  TextButton(const QString& text, const QFont& font, DynamicColor color, QWidget* parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DynamicColor color_;
};

}  // namespace tokvane
