/*
 * Tells whether a compositor is running. Wayland always counts as composited. On X11 the answer is
 * whether the _NET_WM_CM_Sn selection of the default screen has an owner, and any other platform
 * says no. Watch is a single object parented to the application: on xcb it polls isRunning on a
 * timer and emits changed only when the answer flips; elsewhere it keeps the answer it got when it
 * was made.
 */
#include "VuroTheme/Compositor.hpp"

#include <xcb/xcb.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdlib>

namespace vuro::Compositor {

namespace {

bool x11SelectionOwned(xcb_connection_t* connection) {
  // The default screen's number comes from the display name (":0.1" is
  // screen 1).
  int screen = 0;
  // Only a dot after the last colon counts, since each colon resets it: "host.lan:0" gives screen
  // 0, and with no DISPLAY the screen stays 0.
  if (const char* display = std::getenv("DISPLAY")) {
    const char* dot = nullptr;
    for (const char* p = display; *p != '\0'; ++p) {
      if (*p == ':') dot = nullptr;
      if (*p == '.') dot = p;
    }
    if (dot != nullptr) screen = std::atoi(dot + 1);
  }
  const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
  // only_if_exists is 1, so a name never interned comes back as XCB_ATOM_NONE (checked below)
  // rather than being created; xcb replies are malloc'd and freed with std::free.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
  if (atom == nullptr) return false;
  const xcb_atom_t selection = atom->atom;
  std::free(atom);
  if (selection == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
  if (owner == nullptr) return false;
  const bool owned = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return owned;
}

}  // namespace

bool isRunning() {
  if (QGuiApplication::instance() == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QStringLiteral("wayland"))) return true;
  if (platform != QStringLiteral("xcb")) return false;
  // Null when the application is not on X11; a null connection is also treated as no compositor.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) return false;
  return x11SelectionOwned(x11->connection());
}

// Unlike isRunning, on xcb this needs only a live connection and not a selection owner, so it can
// be true while no compositor runs.
bool windowsMayBeTranslucent() {
  if (QGuiApplication::instance() == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform.startsWith(QStringLiteral("wayland"))) return true;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return platform == QStringLiteral("xcb") && x11 != nullptr && x11->connection() != nullptr;
}

Watch& Watch::instance() {
  // Made on the first call, which must come after the application exists, since the constructor
  // parents the watch to it.
  static auto* watch = new Watch;
  return *watch;
}

// running_ starts from one isRunning call, so changed is emitted only for later transitions.
Watch::Watch() : QObject(QCoreApplication::instance()), running_(isRunning()) {
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    timer_.setInterval(pollMilliseconds);
    connect(&timer_, &QTimer::timeout, this, &Watch::check);
    timer_.start();
  }
}

void Watch::check() {
  const bool now = isRunning();
  // Polls that give the same answer emit nothing.
  if (now == running_) return;
  running_ = now;
  emit changed(running_);
}

}  // namespace vuro::Compositor
