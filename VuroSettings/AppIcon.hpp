#pragma once

#include <QWidget>

namespace vuro {

// The application's icon (its window icon) at a fixed size; nothing drawn,
// but the room kept, when the application has none.
class AppIcon : public QWidget {
  Q_OBJECT

 public:
  explicit AppIcon(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int size_;
};

}  // namespace vuro
