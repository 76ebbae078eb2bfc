/*
 * Fades a popover window's opacity in after it is shown and out before it is hidden, using
 * Motion::animate on one shared animation, fade_. Both paths end in finish(), which stops any fade
 * under way. For a close, finish runs the stored hide callback once and restores full opacity, so
 * the next showing does not start transparent.
 */
#include "Tokvane/Popover/PopoverTransition.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <utility>

#include "TokvaneQt/Appearance/Motion.hpp"

namespace tokvane {

PopoverTransition::PopoverTransition(QWidget& window, bool fades) : QObject(&window), window_(window), fades_(fades) {}

bool PopoverTransition::platformFades() {
  // Any platform name starting with "wayland" turns fading off.
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void PopoverTransition::appeared() {
  finish();
  if (!fades_) return;
  Motion::animate(&window_, fade_, 0.0, 1.0, appearMilliseconds,
                  [this](double opacity) { window_.setWindowOpacity(opacity); });
}

void PopoverTransition::close(std::function<void()> hide) {
  if (closing_ || !window_.isVisible()) return;
  closing_ = true;
  hide_ = std::move(hide);
  if (!fades_) {
    finish();
    return;
  }
  Motion::animate(&window_, fade_, window_.windowOpacity(), 0.0, closeMilliseconds, [this](double opacity) {
    window_.setWindowOpacity(opacity);
    // Only reaching 0.0, the animation's end value, completes the close.
    if (opacity == 0.0) finish();
  });
}

void PopoverTransition::finish() {
  if (fade_) {
    fade_->stop();
    fade_.clear();
  }
  if (!closing_) {
    if (fades_) window_.setWindowOpacity(1.0);
    return;
  }
  closing_ = false;
  if (auto hide = std::exchange(hide_, nullptr)) hide();
  // Shown again later, it starts opaque unless it fades in.
  if (fades_) window_.setWindowOpacity(1.0);
}

}  // namespace tokvane
