/*
 * Keeps one widget's model and clock, and asks Qt to repaint only when the painted result would
 * change. setModel and setClock compare against the stored model and against the running countdown
 * texts last shown (shownTexts_). paintEvent draws through WidgetPainter at the kind's base size,
 * scaled by scale_, and records where the countdown lines landed so that setClock can invalidate
 * just those. painted_ stays false from a new model or corner change until the next paint, and
 * while it is false setClock falls back to a full update. Accessible parts come from spokenParts
 * of the same model and clock.
 */
#include "TokvaneWidgets/Views/WidgetView.hpp"

#include <QPainter>

#include "TokvaneWidgets/Display/WidgetSpeech.hpp"
#include "TokvaneWidgets/Theme/WidgetColors.hpp"
#include "TokvaneWidgets/Views/WidgetPainter.hpp"

namespace tokvane::widgets {

WidgetView::WidgetView(WidgetKind kind, QWidget* parent, qreal scale) : QWidget(parent), kind_(kind), scale_(scale) {
  installPaintedAccessibility();
  model_.kind = kind;
  // The view cannot be resized: a kind 300 wide shown at scale 0.5 is fixed at 150.
  setFixedSize(sizeHint());
}

QSize WidgetView::sizeHint() const {
  const auto& kindInfo = info(kind_);
  return QSize(qRound(kindInfo.width * scale_), qRound(kindInfo.height * scale_));
}

// Windows come first, then each row in order, so comparing two results catches both a changed text
// and a countdown that started or stopped.
std::vector<std::string> WidgetView::clockTexts(Date clock) const {
  std::vector<std::string> texts;
  auto collect = [&](const std::vector<WindowCell>& cells) {
    for (const auto& cell : cells) {
      if (cell.countdown && cell.countdown->running) texts.push_back(cell.countdown->text(clock));
    }
  };
  collect(model_.windows);
  for (const auto& row : model_.rows) collect(row.cells);
  return texts;
}

bool WidgetView::setModel(WidgetModel model, Date clock) {
  clock_ = clock;
  // An equal model can still need a repaint if a countdown's text moved with the clock, so
  // setClock decides and its answer is returned.
  if (model == model_) return setClock(clock);
  model_ = std::move(model);
  shownTexts_ = clockTexts(clock);
  // clockLines_ still describes the old layout; this makes setClock do a full update until
  // paintEvent records the new lines.
  painted_ = false;
  update();
  announcePaintedChange(this);
  emit modelChanged();
  return true;
}

bool WidgetView::setClock(Date clock) {
  clock_ = clock;
  auto texts = clockTexts(clock);
  if (texts == shownTexts_) return false;
  shownTexts_ = std::move(texts);
  // No paint has happened since the layout changed, so clockLines_ cannot be trusted for a partial
  // update.
  if (!painted_) {
    update();
    return true;
  }
  // Only the countdown lines move: repaint just those.
  for (const QRectF& line : clockLines_) update(line.toAlignedRect().adjusted(-1, -1, 1, 1));
  return true;
}

QAccessible::Role WidgetView::accessibleRole() const { return isWindow() ? QAccessible::Window : QAccessible::Pane; }

std::vector<PaintedAccessible::Part> WidgetView::accessibleParts() const {
  std::vector<Part> parts;
  for (const SpokenPart& spoken : spokenParts(model_, clock_)) {
    Part part;
    // Chart parts get the chart role; every other spoken part becomes static text.
    part.role = spoken.kind == SpokenPart::Kind::chart ? QAccessible::Chart : QAccessible::StaticText;
    part.name = QString::fromStdString(spoken.name);
    parts.push_back(part);
  }
  return parts;
}

void WidgetView::setRoundedCorners(bool rounded) {
  if (rounded == rounded_) return;
  rounded_ = rounded;
  painted_ = false;
  update();
}

QRectF WidgetView::refreshButtonRect() const {
  const auto& kindInfo = info(kind_);
  const QRectF rect = WidgetPainter::refreshButtonRect(model_, QSizeF(kindInfo.width, kindInfo.height));
  // WidgetPainter works at the base size, so both corner and size are scaled: (262, 20) 18 x 18 at
  // scale 0.5 becomes (131, 10) 9 x 9.
  return QRectF(rect.topLeft() * scale_, rect.size() * scale_);
}

void WidgetView::paintEvent(QPaintEvent*) {
  ++paints_;
  QPainter painter(this);
  // WidgetPainter then draws in base-size units, whatever the view's scale.
  painter.scale(scale_, scale_);
  const auto& kindInfo = info(kind_);
  std::vector<QRectF> lines;
  WidgetPainter::paint(painter, model_, clock_, WidgetColors::of(appearanceOf(palette())),
                       QSizeF(kindInfo.width, kindInfo.height), rounded_, &lines);
  clockLines_.clear();
  // update() takes view coordinates, so the lines are scaled here once instead of on each clock
  // tick.
  for (const QRectF& line : lines) clockLines_.push_back(QRectF(line.topLeft() * scale_, line.size() * scale_));
  painted_ = true;
}

}  // namespace tokvane::widgets
