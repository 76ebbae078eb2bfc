#include "TokvaneQt/Windows/WindowActivation.hpp"

#include <xcb/xcb.h>

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QWidget>
#include <QWindow>
#include <cstring>

#include "VuroDesktop/X11.hpp"

namespace tokvane::WindowActivation {

namespace {

std::optional<quint32> current;

// Waits for the property notification of `atom` on `window` to pass through
// Qt: Qt takes the time of every property notification of its windows as the
// latest X time it knows, and writes that time as the user time of the
// windows it shows and activates.
class ProbeWatcher final : public QAbstractNativeEventFilter {
 public:
  ProbeWatcher(xcb_window_t window, xcb_atom_t atom) : window_(window), atom_(atom) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
    if (notify->window == window_ && notify->atom == atom_) seen = true;
    return false;  // Qt handles it as any other
  }

  bool seen = false;

 private:
  xcb_window_t window_;
  xcb_atom_t atom_;
};

}  // namespace

UserAction::UserAction(quint32 timestamp) : outer_(current) {
  current = timestamp != 0 ? std::optional<quint32>(timestamp) : std::nullopt;
}

UserAction::~UserAction() { current = outer_; }

std::optional<quint32> currentUserAction() { return current; }

bool isAfter(quint32 a, quint32 b) {
  // Serial-number arithmetic: a is after b when it is less than half the
  // clock ahead of it.
  return a != b && static_cast<quint32>(a - b) < 0x80000000U;
}

void prepare(QWidget& window) {
  // The native window as it is now: a closed window shown again gets a new
  // one, which QWidget::winId() does not follow.
  window.winId();
  const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
  xcb_connection_t* c = vuro::X11::connection();
  if (c == nullptr) return;
  static bool waiting = false;
  if (waiting) return;  // a request that came in while an earlier one waits
  const xcb_atom_t probe = vuro::X11::atom(c, "_TOKVANE_USER_TIME");
  if (probe == XCB_ATOM_NONE) return;

  if (const std::optional<quint32> action = currentUserAction()) {
    // The sender said when the user acted: a notification with that time,
    // to this program alone.
    xcb_property_notify_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_PROPERTY_NOTIFY;
    event.window = id;
    event.atom = probe;
    event.time = *action;
    event.state = XCB_PROPERTY_NEW_VALUE;
    xcb_send_event(c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  } else {
    // The server stamps a real property change with its current time.
    const quint32 marker = 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, probe, XCB_ATOM_CARDINAL, 32, 1, &marker);
  }
  xcb_flush(c);

  ProbeWatcher watcher(id, probe);
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (dispatcher == nullptr) return;
  waiting = true;
  dispatcher->installNativeEventFilter(&watcher);
  const QDeadlineTimer deadline(500);
  while (!watcher.seen && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
  }
  dispatcher->removeNativeEventFilter(&watcher);
  waiting = false;
}

void bringToFront(QWidget& window) {
  prepare(window);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace tokvane::WindowActivation
