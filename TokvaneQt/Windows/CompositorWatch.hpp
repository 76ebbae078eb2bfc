#pragma once

#include <QObject>
#include <QTimer>

namespace tokvane {

// Whether a compositing manager draws translucent windows, followed while
// the program runs: on X11 the owner of the screen's _NET_WM_CM_S<n>
// selection, looked at once a second; on Wayland always; elsewhere (the
// offscreen platform) never. `changed` tells of a compositor that started
// or stopped.
class CompositorWatch final : public QObject {
  Q_OBJECT

 public:
  static constexpr int pollMilliseconds = 1000;

  // The program's one watch, made on first use (after the application).
  static CompositorWatch& instance();

  bool isRunning() const { return running_; }
  // Whether windows should be made able to show translucent pixels: on
  // X11 always (so corners can follow a compositor that comes later), on
  // Wayland always, offscreen never.
  static bool windowsMayBeTranslucent();
  // Looks again now (the timer does so by itself).
  void check();

 signals:
  void changed(bool running);

 private:
  CompositorWatch();

  QTimer timer_;
  bool running_ = false;
};

}  // namespace tokvane
