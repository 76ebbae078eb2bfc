#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <functional>
#include <optional>

#include "VuroDesktop/Motion.hpp"

class QWidget;

namespace tokvane {

// How the interface moves, and the one switch that stops it. Without motion
// (the offscreen platform, the screenshot tool) every change jumps to its
// end, so a picture shows what the moving interface comes to rest on.
namespace Motion {

// A spring of 0.5 s response (damping 0.85) as an ease-out of the same length.
inline constexpr int springMilliseconds = 500;
// The short ease-out of a tab switch.
inline constexpr int fadeMilliseconds = 120;
// A changing figure rolling to its new digits.
inline constexpr int countMilliseconds = 350;

// Whether changes animate, and forcing it: the kit's one switch, which the
// kit's windows follow too.
using vuro::Motion::enabled;
using vuro::Motion::setForced;

// Runs `apply` with values from `from` to `to` over `milliseconds` on an
// ease-out curve. The animation is a child of `owner` and replaces the one
// in `running`. Without motion, or while `owner` is not shown, `apply(to)`
// runs at once and `running` is left empty.
void animate(QWidget* owner, QPointer<QVariantAnimation>& running, double from, double to, int milliseconds,
             const std::function<void(double)>& apply);

}  // namespace Motion

}  // namespace tokvane
