/*
 * Tells whether a compositor makes translucent windows possible. Wayland counts as composited; on
 * X11 the code asks whether anyone owns the _NET_WM_CM_S<screen> selection; with no application or
 * no X connection the answer is no. Watch is a single instance parented to the application. On X11
 * it polls isRunning every pollMilliseconds and emits changed only when the answer flips.
 */
#include "VuroDesktop/Compositor.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

#include "VuroDesktop/X11.hpp"

namespace vuro::Compositor {

namespace {

bool isWayland() {
  return QGuiApplication::instance() != nullptr &&
         QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

xcb_connection_t* x11() { return QGuiApplication::instance() != nullptr ? X11::connection() : nullptr; }

bool selectionOwned(xcb_connection_t* c) {
  // The default screen's number comes from the display name (":0.1" is
  // screen 1).
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const char* colon = std::strrchr(display, ':');
    const char* dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
    // Without DISPLAY or a dot the screen stays 0; atoi also gives 0 for a non-number.
    if (dot != nullptr) screen = std::atoi(dot + 1);
  }
  // The name and its atom are worked out on the first call only; every later call reuses them.
  static const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  static const xcb_atom_t selection = X11::atom(c, name.constData());
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  if (reply == nullptr) return false;
  const bool owned = reply->owner != XCB_WINDOW_NONE;
  // xcb allocates the reply with malloc and leaves freeing it to the caller.
  std::free(reply);
  return owned;
}

}  // namespace

bool isRunning() {
  if (isWayland()) return true;
  xcb_connection_t* c = x11();
  return c != nullptr && selectionOwned(c);
}

bool windowsMayBeTranslucent() { return isWayland() || x11() != nullptr; }

Watch& Watch::instance() {
  // Made on the first call. Its parent is the application, so the first call must come after the
  // application exists.
  static auto* watch = new Watch;
  return *watch;
}

// running_ starts as the current answer, so changed fires only on a later flip; without X11 no
// timer starts and running_ never changes.
Watch::Watch() : QObject(QCoreApplication::instance()), running_(isRunning()) {
  if (x11() != nullptr) {
    timer_.setInterval(pollMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &Watch::check);
    timer_.start();
  }
}

void Watch::check() {
  if (x11() == nullptr) return;
  const bool now = isRunning();
  if (now == running_) return;
  running_ = now;
  emit changed(running_);
}

}  // namespace vuro::Compositor
