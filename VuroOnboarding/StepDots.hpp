#pragma once

#include <QWidget>

namespace vuro {

// The row of step dots: one filled circle of 7 x 7 per step, 6 apart, the
// current one in the accent colour and the others in the secondary colour
// at opacity 0.3. Not clickable; a screen reader hears "Step 2 of 3".
class StepDots : public QWidget {
  Q_OBJECT

 public:
  explicit StepDots(QWidget* parent = nullptr);

  static constexpr int diameter = 7;
  static constexpr int spacing = 6;

  void set(int count, int current);
  int count() const { return count_; }
  int current() const { return current_; }

  // Where dot `index` is drawn.
  static QRect dotRect(int index);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int count_ = 0;
  int current_ = 0;
};

}  // namespace vuro
