/*
 * Reads X server and window-manager state through xcb connections of its own, so nothing here
 * takes events from Qt's connection. Each free function opens a short-lived Connection and returns
 * 0, false, empty or none when it cannot connect. serverTime and pointerFree also send requests:
 * one changes a property on a throwaway window, the other takes a grab and releases it at once.
 * StartupMessages keeps one connection for its whole life and rebuilds startup-notification
 * messages from their 20-byte pieces.
 */
#include "tests/desktop/support/X11Probe.hpp"

#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QThread>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "VuroDesktop/X11.hpp"

namespace tokvane::testing::X11Probe {

namespace {

// Owns one connection to the display named by the environment, and copying is deleted so only one
// destructor disconnects it. Callers check ok() first, because the other members assume a working
// connection.
struct Connection {
  Connection() : c(xcb_connect(nullptr, nullptr)) {}
  ~Connection() { xcb_disconnect(c); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return xcb_connection_has_error(c) == 0; }
  xcb_screen_t* screen() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }
  xcb_atom_t atom(const char* name) const { return vuro::X11::atom(c, name); }
  // The property's value as bytes; none when unset.
  std::optional<std::string> property(xcb_window_t window, const char* name, xcb_atom_t type) const {
    // Asks for up to 4096 32-bit units from offset 0; the unique_ptr frees the reply with
    // std::free on every return.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(name), type, 0, 4096), nullptr), &std::free);
    // A null reply means the request failed, and type None means the window has no such property.
    // If the property exists with another type, the server gives its type but no bytes, so an
    // empty string comes back.
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(bytes, static_cast<size_t>(xcb_get_property_value_length(reply.get())));
  }
  std::optional<uint32_t> cardinal(xcb_window_t window, const char* name, xcb_atom_t type) const {
    const auto value = property(window, name, type);
    if (!value || value->size() < 4) return std::nullopt;
    uint32_t result = 0;
    std::memcpy(&result, value->data(), 4);
    return result;
  }

  xcb_connection_t* c;
};

}  // namespace

uint32_t serverTime() {
  const Connection x;
  if (!x.ok()) return 0;
  const xcb_window_t window = xcb_generate_id(x.c);
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // This is a 1x1 input-only window on the root that reports its own property changes. Changing
  // its WM_NAME makes the server send a PropertyNotify stamped with the server's current time.
  xcb_create_window(x.c, XCB_COPY_FROM_PARENT, window, x.screen()->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  const uint32_t value = 1;
  xcb_change_property(x.c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_CARDINAL, 32, 1, &value);
  xcb_flush(x.c);
  uint32_t time = 0;
  while (xcb_generic_event_t* event = xcb_wait_for_event(x.c)) {
    // The top bit marks events sent by another client, and masking it off matches a PropertyNotify
    // either way. If the connection breaks, the wait returns null, the loop ends and 0 is
    // returned.
    const bool notify = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
    if (notify) time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
    std::free(event);
    if (notify) break;
  }
  xcb_destroy_window(x.c, window);
  return time;
}

uint32_t activeWindow() {
  const Connection x;
  if (!x.ok()) return 0;
  return x.cardinal(x.screen()->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW).value_or(0);
}

std::optional<uint32_t> userTime(uint32_t window) {
  const Connection x;
  if (!x.ok()) return std::nullopt;
  const uint32_t holder = x.cardinal(window, "_NET_WM_USER_TIME_WINDOW", XCB_ATOM_WINDOW).value_or(window);
  return x.cardinal(holder, "_NET_WM_USER_TIME", XCB_ATOM_CARDINAL);
}

QString windowName(uint32_t window) {
  const Connection x;
  if (!x.ok()) return {};
  const auto name = x.property(window, "_NET_WM_NAME", x.atom("UTF8_STRING"));
  return name ? QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size())) : QString();
}

}  // namespace tokvane::testing::X11Probe

namespace tokvane::testing::X11Probe {

bool pointerFree() {
  const Connection x;
  if (!x.ok()) return false;
  xcb_grab_pointer_reply_t* reply = xcb_grab_pointer_reply(
      x.c,
      xcb_grab_pointer(x.c, 0, x.screen()->root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                       XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
      nullptr);
  // The grab succeeds only if no other client holds the pointer. A failed request leaves reply
  // null, which also counts as not free.
  const bool free = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  // Given back at once (closing the connection would too).
  if (free) xcb_ungrab_pointer(x.c, XCB_CURRENT_TIME);
  xcb_flush(x.c);
  return free;
}

StartupMessages::StartupMessages() : c_(xcb_connect(nullptr, nullptr)) {
  if (xcb_connection_has_error(c_) != 0) return;
  begin_ = vuro::X11::atom(c_, "_NET_STARTUP_INFO_BEGIN");
  more_ = vuro::X11::atom(c_, "_NET_STARTUP_INFO");
  // They are sent to the root window with the mask of property changes.
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
  const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_void_cookie_t selected = xcb_change_window_attributes_checked(c_, root, XCB_CW_EVENT_MASK, &mask);
  // Waiting on the checked request is a round trip, so the selection is in place before the
  // constructor returns. Any error it reports is discarded.
  std::free(xcb_request_check(c_, selected));
}

StartupMessages::~StartupMessages() { xcb_disconnect(c_); }

// Polls without blocking and sleeps 10 ms whenever nothing is queued. It stops once atLeast
// messages are whole, once ms has passed, or once the connection fails. whole_ keeps messages
// across calls, so earlier messages count toward atLeast.
QStringList StartupMessages::received(qsizetype atLeast, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (whole_.size() < atLeast && clock.elapsed() < ms && xcb_connection_has_error(c_) == 0) {
    xcb_generic_event_t* event = xcb_poll_for_event(c_);
    if (event == nullptr) {
      QThread::msleep(10);
      continue;
    }
    if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
      const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
      if (message->format == 8 && (message->type == begin_ || message->type == more_)) {
        // Pieces are kept per sending window, so messages from two clients at once do not mix. A
        // begin piece starts that sender's text afresh.
        std::string& text = partial_[message->window];
        if (message->type == begin_) text.clear();
        text.append(reinterpret_cast<const char*>(message->data.data8), 20);
        // A NUL ends the message. For example, 45 characters arrive as three 20-byte pieces with
        // the NUL at index 45 in the third, and the first 45 bytes are kept.
        if (const size_t end = text.find('\0'); end != std::string::npos) {
          whole_.append(QString::fromUtf8(text.data(), static_cast<qsizetype>(end)));
          partial_.erase(message->window);
        }
      }
    }
    std::free(event);
  }
  return whole_;
}

}  // namespace tokvane::testing::X11Probe
