/*
 * Animates a changing string character by character. set starts a Motion animation that moves
 * progress from 0 to 1 and repaints the owner; paintMoving draws the old and new strings at that
 * progress through paintRoll. Characters that match when counted from the end, and sit at the same
 * x, stay still. The rest slide by 60% of the line height: new ones fade in from below, old ones
 * fade out above.
 */
#include "TokvaneQt/Controls/CountingText.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "TokvaneQt/Appearance/Motion.hpp"

namespace tokvane {

namespace {

// The left edge of each character of `text`.
std::vector<double> edges(const QFontMetricsF& metrics, const QString& text) {
  std::vector<double> result;
  result.reserve(static_cast<std::size_t>(text.size()));
  // Edge i is the width of the first i characters, so edges[0] is 0, and measuring whole prefixes
  // counts kerning.
  for (qsizetype i = 0; i < text.size(); ++i) result.push_back(metrics.horizontalAdvance(text.left(i)));
  return result;
}

}  // namespace

bool CountingText::set(QWidget* owner, const QString& text, int milliseconds) {
  // For the same text, nothing restarts: false is returned and any roll under way continues.
  if (text == to_) return false;
  // A roll under way restarts from what it was heading to.
  from_ = to_;
  to_ = text;
  // The first text ever set has nothing to roll from: animating from 1 to 1 makes Motion::animate
  // apply the end value at once.
  const bool rolls = !from_.isEmpty();
  Motion::animate(owner, motion_, rolls ? 0.0 : 1.0, 1.0, milliseconds, [this, owner](double progress) {
    progress_ = progress;
    // With no owner, the progress still updates but nothing is repainted.
    if (owner != nullptr) owner->update();
  });
  return true;
}

void CountingText::paintMoving(QPainter& painter, const QFont& font, QPointF baseline) const {
  paintRoll(painter, font, baseline, from_, to_, progress_);
}

void CountingText::paintRoll(QPainter& painter, const QFont& font, QPointF baseline, const QString& from,
                             const QString& to, double progress) {
  const QFontMetricsF metrics(font);
  const std::vector<double> fromEdges = edges(metrics, from);
  const std::vector<double> toEdges = edges(metrics, to);
  // How far an old character rises and a new one starts below its place.
  const double travel = metrics.height() * 0.6;
  painter.save();
  painter.setFont(font);
  const double widest = std::max(metrics.horizontalAdvance(from), metrics.horizontalAdvance(to));
  // Clips to the line box, from the ascent above the baseline and as wide as the wider string plus
  // 1, so sliding characters vanish at the line's edges.
  painter.setClipRect(QRectF(baseline.x(), baseline.y() - metrics.ascent(), widest + 1, metrics.height()),
                      Qt::IntersectClip);
  // Fades scale the painter's own opacity, so a caller's translucency is kept.
  const double opacity = painter.opacity();
  // Whether the character `i` places from the end stays where it is.
  auto stays = [&](qsizetype fromEnd) {
    // From "109" to "110", the pairs are 9/0, 0/1 and 1/1; only the leading 1 stays, and only if
    // its left edge is the same in both strings.
    const qsizetype f = from.size() - 1 - fromEnd;
    const qsizetype t = to.size() - 1 - fromEnd;
    return f >= 0 && t >= 0 && from[f] == to[t] &&
           fromEdges[static_cast<std::size_t>(f)] == toEdges[static_cast<std::size_t>(t)];
  };
  for (qsizetype t = 0; t < to.size(); ++t) {
    const QPointF at(baseline.x() + toEdges[static_cast<std::size_t>(t)], baseline.y());
    if (stays(to.size() - 1 - t)) {
      painter.setOpacity(opacity);
      painter.drawText(at, QString(to[t]));
    } else {
      // At progress 0 a new character is invisible and a full travel below its place; at 1 it is
      // in place and fully opaque.
      painter.setOpacity(opacity * progress);
      painter.drawText(at + QPointF(0, (1 - progress) * travel), QString(to[t]));
    }
  }
  for (qsizetype f = 0; f < from.size(); ++f) {
    // A character that stays was already drawn from `to`, so the old copy is skipped.
    if (stays(from.size() - 1 - f)) continue;
    const QPointF at(baseline.x() + fromEdges[static_cast<std::size_t>(f)], baseline.y());
    painter.setOpacity(opacity * (1 - progress));
    painter.drawText(at - QPointF(0, progress * travel), QString(from[f]));
  }
  painter.restore();
}

}  // namespace tokvane
