/*
 * Lays the options out as equal segments and paints a frame, a raised chip behind the choice,
 * dividers and labels. Every change of choice goes through moveSelection, which sets selected_ at
 * once and animates selectionPosition_ toward it; painting reads the position, so the chip slides.
 * A click, an arrow key or an accessibility press ends in choose, which adds the chosen signal to
 * what setSelectedIndex does. Both announce the change to assistive tools through
 * announcePaintedChange.
 */
#include "TokvaneQt/Controls/SegmentedControl.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/FocusRing.hpp"

namespace tokvane {

namespace {

// Between the frame and the segments.
constexpr double inset = 2;
// Between a segment's edge and the ends of the line that divides it from
// its neighbour.
constexpr double dividerInset = 4;

}  // namespace

SegmentedControl::Style SegmentedControl::Style::regular() {
  return {Fonts::system(13), 24, 14, DynamicColor{QColor(0, 0, 0, 20), QColor(0, 0, 0, 0)}, 0.25};
}

SegmentedControl::Style SegmentedControl::Style::small() {
  return {Fonts::system(11, QFont::Medium), 20, 10, SystemColors::separator(), 0};
}

SegmentedControl::SegmentedControl(const QString& accessibleName, QStringList options, Style style, QWidget* parent)
    : QWidget(parent), options_(std::move(options)), style_(std::move(style)) {
  installPaintedAccessibility();
  setFont(style_.font);
  setAccessibleName(accessibleName);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedControl::setOptions(QStringList options) {
  if (options == options_) return;
  options_ = std::move(options);
  // When the new list drops the chosen index, the choice falls back to the last option, or to 0
  // for an empty list, and the chip jumps there without sliding: chosen 3 of 4, then a list of 2,
  // gives 1.
  if (selected_ >= options_.size()) {
    selected_ = std::max<int>(0, static_cast<int>(options_.size()) - 1);
    selectionPosition_ = selected_;
  }
  updateGeometry();
  update();
  // The per-segment children changed, so a screen reader is told to fetch them again.
  if (QAccessible::isActive()) {
    QAccessibleEvent reordered(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reordered);
  }
  announcePaintedChange(this);
}

void SegmentedControl::setSelectedIndex(int index) {
  if (index < 0 || index >= options_.size() || index == selected_) return;
  moveSelection(index);
  announcePaintedChange(this);
}

void SegmentedControl::choose(int index) {
  // Invalid and repeated indexes are dropped here, which stops the arrow keys at either end and
  // makes a press between segments (-1) do nothing.
  if (index < 0 || index >= options_.size() || index == selected_) return;
  moveSelection(index);
  announcePaintedChange(this);
  emit chosen(index);
}

void SegmentedControl::moveSelection(int index) {
  selected_ = index;
  // The animation starts from the current position, so a second choice made mid-slide carries on
  // from where the chip is.
  Motion::animate(this, selectionMotion_, selectionPosition_, index, selectionMilliseconds_, [this](double position) {
    selectionPosition_ = position;
    update();
  });
}

double SegmentedControl::segmentWidth() const {
  const QFontMetricsF metrics(font());
  double widest = 0;
  for (const QString& option : options_) widest = std::max(widest, metrics.horizontalAdvance(option));
  // Rounded up so no label is cut: a 37.2 px label with padding 14 gives 66.
  return std::ceil(widest + 2 * style_.padding);
}

QSize SegmentedControl::sizeHint() const {
  return QSize(
      static_cast<int>(segmentWidth() * static_cast<double>(std::max<qsizetype>(1, options_.size())) + 2 * inset),
      style_.height);
}

QRectF SegmentedControl::segmentRect(int index) const {
  const double w = (width() - 2 * inset) / static_cast<double>(std::max<qsizetype>(1, options_.size()));
  return QRectF(inset + index * w, inset, w, height() - 2 * inset);
}

int SegmentedControl::segmentAt(QPointF point) const {
  // x left or right of the segments floors to an index out of range, giving -1; at width 104 with
  // three options w is 33.33, and x 40 gives floor(38 / 33.33) = 1.
  if (options_.isEmpty() || point.y() < 0 || point.y() > height()) return -1;
  const double w = (width() - 2 * inset) / static_cast<double>(options_.size());
  const int index = static_cast<int>(std::floor((point.x() - inset) / w));
  return index >= 0 && index < options_.size() ? index : -1;
}

QAccessible::Role SegmentedControl::accessibleRole() const {
  return semantics_ == Semantics::tabs ? QAccessible::PageTabList : QAccessible::Grouping;
}

std::vector<PaintedAccessible::Part> SegmentedControl::accessibleParts() const {
  std::vector<Part> parts;
  for (int i = 0; i < options_.size(); ++i) {
    Part part;
    part.name = options_[i];
    part.rect = segmentRect(i).toAlignedRect();
    part.pressable = true;
    if (semantics_ == Semantics::tabs) {
      part.role = QAccessible::PageTab;
      part.selectable = true;
      part.selected = i == selected_;
    } else {
      part.role = QAccessible::RadioButton;
      part.checkable = true;
      part.checked = i == selected_;
    }
    parts.push_back(part);
  }
  return parts;
}

void SegmentedControl::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Appearance appearance = appearanceOf(palette());
  const QRectF frame(0, 0, width(), height());
  painter.setPen(Qt::NoPen);
  painter.setBrush(SystemColors::fill().resolve(appearance));
  painter.drawRoundedRect(frame, 6, 6);

  if (selected_ >= 0 && selected_ < options_.size()) {
    const qreal in = style_.chosenInset;
    painter.setBrush(appearance == Appearance::dark ? QColor(255, 255, 255, 56) : QColor(255, 255, 255));
    painter.setPen(QPen(style_.chosenOutline.resolve(appearance), 0.5));
    // At rest the chosen segment; on the way, between the two it lies on.
    QRectF raised = segmentRect(selected_);
    // Mid-slide the chip sits at a fractional segment: position 1.5 with segments 40 wide from 2
    // puts its left edge at 62, half over segments 1 and 2.
    if (selectionPosition_ != selected_) {
      const QRectF first = segmentRect(0);
      raised.moveLeft(first.left() + selectionPosition_ * first.width());
    }
    painter.drawRoundedRect(raised.adjusted(in, in, -in, -in), 4.5, 4.5);
  }

  painter.setFont(font());
  for (int i = 0; i < options_.size(); ++i) {
    const QRectF segment = segmentRect(i);
    // No divider is drawn beside the chosen segment, whose chip already sets it apart.
    if (i > 0 && i != selected_ && i - 1 != selected_) {
      painter.fillRect(
          QRectF(segment.left() - 0.5, segment.top() + dividerInset, 1, segment.height() - 2 * dividerInset),
          SystemColors::separator().resolve(appearance));
    }
    painter.setPen(SystemColors::label().resolve(appearance));
    painter.drawText(segment, Qt::AlignCenter, options_[i]);
  }

  FocusRing::paintFor(painter, *this, frame, 6);
}

void SegmentedControl::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  choose(segmentAt(event->position()));
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Left) {
    choose(selected_ - 1);
  } else if (event->key() == Qt::Key_Right) {
    choose(selected_ + 1);
  } else {
    // Other keys are passed on, so Tab and the like still reach the parent.
    QWidget::keyPressEvent(event);
  }
}

}  // namespace tokvane
