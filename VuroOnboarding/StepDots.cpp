/*
 * Paints a non-interactive row of dots for a step count and the current step. set stores both,
 * renames the widget for screen readers and repaints, and asks the layout for a new size only when
 * the count changes, since sizeHint depends only on the count.
 */
#include "VuroOnboarding/StepDots.hpp"

#include <QCoreApplication>
#include <QPainter>

#include "VuroSettings/SettingsColors.hpp"

namespace vuro {

StepDots::StepDots(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleDescription(QCoreApplication::translate("VuroOnboarding", "Step dots"));
}

void StepDots::set(int count, int current) {
  // Repeated values return early, so a refresh that changes nothing costs no repaint.
  if (count == count_ && current == current_) return;
  const bool resized = count != count_;
  count_ = count;
  current_ = current;
  // `current` is zero-based: index 1 of 3 reads "Step 2 of 3".
  setAccessibleName(QCoreApplication::translate("VuroOnboarding", "Step %1 of %2").arg(current + 1).arg(count));
  if (resized) updateGeometry();
  update();
}

// Dot i starts at i × 13; three dots start at 0, 13 and 26, and the last ends at 33, the sizeHint
// width of 3 × 7 + 2 × 6.
QRect StepDots::dotRect(int index) { return {index * (diameter + spacing), 0, diameter, diameter}; }

QSize StepDots::sizeHint() const {
  if (count_ <= 0) return {0, diameter};
  return {count_ * diameter + (count_ - 1) * spacing, diameter};
}

void StepDots::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Centres the dots vertically: a height of 15 puts their top at 4.
  const int top = (height() - diameter) / 2;
  const QColor accent = palette().color(QPalette::Highlight);
  const QColor secondary = SettingsColors::secondary(palette());
  // The opacity scales the secondary colour's own alpha, so a secondary at 0.5 gives 0.15.
  const QColor other = SettingsColors::withOpacity(secondary, secondary.alphaF() * 0.3);
  for (int i = 0; i < count_; ++i) {
    painter.setBrush(i == current_ ? accent : other);
    painter.drawEllipse(QRectF(dotRect(i).translated(0, top)));
  }
}

}  // namespace vuro
