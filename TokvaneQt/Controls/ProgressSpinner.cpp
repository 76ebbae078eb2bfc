/*
 * Draws a three-quarter arc and turns it by 30 degrees on each tick of a timer that runs only
 * between a show and a hide, so a hidden spinner schedules no repaints.
 */
#include "TokvaneQt/Controls/ProgressSpinner.hpp"

#include <QPainter>

#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

ProgressSpinner::ProgressSpinner(int size, QWidget* parent) : QWidget(parent), size_(size) { setFixedSize(size, size); }

QSize ProgressSpinner::sizeHint() const { return QSize(size_, size_); }

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(SystemColors::secondaryLabel().resolve(palette()), 1.6);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
  // Qt counts arc angles in sixteenths of a degree; the negated angle moves the start clockwise as
  // angle_ grows, and the 270-degree span leaves a quarter open.
  painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void ProgressSpinner::showEvent(QShowEvent*) {
  if (timer_ == 0) timer_ = startTimer(50);
}

void ProgressSpinner::hideEvent(QHideEvent*) {
  if (timer_ != 0) killTimer(timer_);
  timer_ = 0;
}

void ProgressSpinner::timerEvent(QTimerEvent*) {
  // Twelve steps of 30 make a turn, so at 50 ms a tick one turn takes 600 ms.
  angle_ = (angle_ + 30) % 360;
  update();
}

}  // namespace tokvane
