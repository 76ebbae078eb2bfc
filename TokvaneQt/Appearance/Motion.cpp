/*
 * Moves one value along an ease-out curve, replacing whatever animation the caller's pointer still
 * holds, or jumps straight to the end value when nothing would be seen moving.
 */
#include "TokvaneQt/Appearance/Motion.hpp"

#include <QWidget>

namespace tokvane::Motion {

void animate(QWidget* owner, QPointer<QVariantAnimation>& running, double from, double to, int milliseconds,
             const std::function<void(double)>& apply) {
  // The old animation is stopped first, so it cannot call apply again once the new value starts.
  if (running) {
    running->stop();
    running->deleteLater();
    running.clear();
  }
  // Every jump leaves `running` empty, so callers can tell that nothing is moving.
  if (!enabled() || owner == nullptr || !owner->isVisible() || milliseconds <= 0 || from == to) {
    apply(to);
    return;
  }
  auto* animation = new QVariantAnimation(owner);
  animation->setDuration(milliseconds);
  animation->setEasingCurve(QEasingCurve::OutCubic);
  animation->setStartValue(from);
  animation->setEndValue(to);
  // Using owner as the context ends the connection along with owner; DeleteWhenStopped frees the
  // animation at its end, and `running` then reads null.
  QObject::connect(animation, &QVariantAnimation::valueChanged, owner,
                   [apply](const QVariant& value) { apply(value.toDouble()); });
  running = animation;
  apply(from);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace tokvane::Motion
