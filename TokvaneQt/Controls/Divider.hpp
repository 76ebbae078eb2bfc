#pragma once

#include <QWidget>

namespace tokvane {

// A one-pixel horizontal line in the separator colour, as wide as its
// layout makes it.
class Divider final : public QWidget {
  Q_OBJECT
 public:
  explicit Divider(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tokvane
