#pragma once

#include <QObject>
#include <QTimer>

namespace vuro {

// Whether windows can be translucent on the running display: on X11 when a
// compositing manager owns the _NET_WM_CM_S<screen> selection, on Wayland
// always, elsewhere (the offscreen platform) never.
namespace Compositor {

// Asks the display now.
bool isRunning();
// Whether a window can be made able to show translucent pixels: on X11
// always (its corners then follow a compositor that comes or goes), on
// Wayland always, elsewhere never.
bool windowsMayBeTranslucent();

// Follows isRunning while the program runs (on X11 looked at once a
// second) and tells of a compositor that started or stopped. There is one
// for the whole program, shared by the programs' windows and the kit's.
class Watch final : public QObject {
  Q_OBJECT

 public:
  static constexpr int pollMilliseconds = 1000;
  // The program's one watch, made on first use (after the application).
  static Watch& instance();
  bool running() const { return running_; }
  // Looks again now (the timer does so by itself).
  void check();

 signals:
  void changed(bool running);

 private:
  Watch();
  QTimer timer_;
  bool running_ = false;
};

}  // namespace Compositor

}  // namespace vuro
