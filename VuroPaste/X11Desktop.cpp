/*
 * Talks to the window manager over Qt's X connection. It reads the root window's
 * _NET_ACTIVE_WINDOW property, asks for activation by sending a _NET_ACTIVE_WINDOW client message
 * to the root, and checks for the XTEST extension. Each call first fetches the connection and
 * gives up when there is none, returning none, doing nothing, or returning false. The root window
 * is taken from the first screen the setup lists.
 */
#include "VuroPaste/X11Desktop.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

#include "VuroDesktop/X11.hpp"

namespace vuro::X11Desktop {

using X11::atom;
using X11::connection;

namespace {

// The first screen's root window; XCB_WINDOW_NONE when the setup lists no screen.
xcb_window_t root(xcb_connection_t* c) {
  const xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  return it.data != nullptr ? it.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

}  // namespace

std::optional<uint32_t> activeWindow() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return std::nullopt;
  // Asks for one 32-bit item of type WINDOW and waits for the reply, which is freed below on every
  // path that has one.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      c, xcb_get_property(c, 0, root(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<uint32_t> window;
  // A reply with another format, fewer than four bytes, or a zero window all mean none.
  if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    const uint32_t value = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
    if (value != XCB_WINDOW_NONE) window = value;
  }
  std::free(reply);
  return window;
}

void activate(uint32_t window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom(c, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 2;  // source: a pager, acting for the user
  event.data.data32[1] = XCB_CURRENT_TIME;
  // Sent to the root with the substructure masks so that the window manager, which redirects the
  // root's substructure, receives it. The flush sends it now instead of with the next request.
  xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(c);
}

bool hasXTest() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return false;
  // Uses the extension data xcb caches for the connection; present is nonzero only when the server
  // offers XTEST.
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_test_id);
  return extension != nullptr && extension->present != 0;
}

}  // namespace vuro::X11Desktop
