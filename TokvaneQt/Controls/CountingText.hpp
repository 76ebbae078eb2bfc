#pragma once

#include <QFont>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>

class QPainter;
class QWidget;

namespace tokvane {

// A figure that changes digit by digit: each character that differs from
// the one in its place (counted from the end) rolls upwards, the old one out
// above, the new one in from below. At rest it is plain text, drawn by its
// owner as before.
class CountingText {
 public:
  // The figure shown at rest.
  const QString& text() const { return to_; }
  // Whether a change is rolling in.
  bool isMoving() const { return progress_ < 1; }
  double progress() const { return progress_; }

  // Shows `text`, rolling from the figure shown now over `milliseconds`
  // while `owner` is shown and motion is on (repainting `owner`), at once
  // otherwise. Returns whether the text changed.
  bool set(QWidget* owner, const QString& text, int milliseconds);

  // Paints the rolling figure on `baseline` from its left edge, clipped to
  // the line (the painter's pen is the text's colour).
  void paintMoving(QPainter& painter, const QFont& font, QPointF baseline) const;

  // Paints a roll from `from` to `to` at `progress` (0 to 1).
  static void paintRoll(QPainter& painter, const QFont& font, QPointF baseline, const QString& from, const QString& to,
                        double progress);

 private:
  QString from_;
  QString to_;
  double progress_ = 1;
  QPointer<QVariantAnimation> motion_;
};

}  // namespace tokvane
