/*
 * Tracks whether a compositing manager runs. The constructor reads the state once and, on X11
 * only, starts a repeating timer. The timer calls `check`, which asks who owns the screen's
 * _NET_WM_CM_S selection and emits `changed` only when the answer differs from the stored one.
 * Wayland counts as always running and other platforms as never.
 */
#include "TokvaneQt/Windows/CompositorWatch.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

#include "TokvaneQt/Windows/X11.hpp"

namespace tokvane {

namespace {

bool isX11() { return QGuiApplication::platformName() == QStringLiteral("xcb") && X11::connection() != nullptr; }
bool isWayland() { return QGuiApplication::platformName().startsWith(QStringLiteral("wayland")); }

bool selectionOwned() {
  xcb_connection_t* c = X11::connection();
  if (c == nullptr) return false;
  // The default screen's number comes from the display name (":0.1" is
  // screen 1).
  int screen = 0;
  if (const char* display = std::getenv("DISPLAY")) {
    const char* colon = std::strrchr(display, ':');
    const char* dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
    // ":1" has no dot and keeps screen 0, while "host:0.2" gives screen 2. atoi yields 0 for text
    // that is not a number.
    if (dot != nullptr) screen = std::atoi(dot + 1);
  }
  // Both statics are computed on the first call and reused for the rest of the run, so later
  // changes to DISPLAY or the connection are not looked at again.
  static const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  static const xcb_atom_t selection = X11::atom(c, name.constData());
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* reply =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  if (reply == nullptr) return false;
  const bool owned = reply->owner != XCB_WINDOW_NONE;
  std::free(reply);
  return owned;
}

}  // namespace

CompositorWatch& CompositorWatch::instance() {
  // Allocated once and parented to the application object, so it must be first used after that
  // object exists and goes away with it.
  static auto* watch = new CompositorWatch;
  return *watch;
}

CompositorWatch::CompositorWatch() : QObject(QCoreApplication::instance()) {
  // Wayland sets the state here once; no timer is started for it.
  running_ = isWayland() || (isX11() && selectionOwned());
  // The X11 check repeats in isX11, so an X11 session whose connection is missing polls nothing.
  if (isX11()) {
    timer_.setInterval(pollMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &CompositorWatch::check);
    timer_.start();
  }
}

bool CompositorWatch::windowsMayBeTranslucent() { return isWayland() || isX11(); }

void CompositorWatch::check() {
  if (!isX11()) return;
  const bool running = selectionOwned();
  // Emits only on a change, so a check that repeats the constructor's answer is silent.
  if (running == running_) return;
  running_ = running;
  emit changed(running_);
}

}  // namespace tokvane
