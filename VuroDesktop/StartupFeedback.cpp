/*
 * Builds and sends the startup-notification message that ends a launch's busy pointer.
 * removeMessage escapes the id, and pieces splits the message plus its NUL into 20-byte chunks.
 * end sends those chunks as client messages to the root window from a temporary input-only window:
 * the first as _NET_STARTUP_INFO_BEGIN, the rest as _NET_STARTUP_INFO.
 */
#include "VuroDesktop/StartupFeedback.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include "VuroDesktop/X11.hpp"

namespace vuro::StartupFeedback {

QByteArray removeMessage(const QByteArray& id) {
  QByteArray message("remove: ID=");
  for (const char c : id) {
    // For example, the id a"b yields remove: ID=a\"b.
    if (c == ' ' || c == '"' || c == '\\') message += '\\';
    message += c;
  }
  return message;
}

std::vector<Piece> pieces(const QByteArray& message) {
  // The NUL that ends the message travels too: it tells the receiver the
  // message is whole.
  QByteArray bytes = message;
  bytes.append('\0');
  std::vector<Piece> result;
  // A 25-byte message plus its NUL is 26 bytes, giving pieces at 0 and 20; the second copies 6
  // bytes and stays zero-filled after them.
  for (qsizetype at = 0; at < bytes.size(); at += static_cast<qsizetype>(Piece().size())) {
    Piece piece{};
    const qsizetype length = std::min<qsizetype>(static_cast<qsizetype>(piece.size()), bytes.size() - at);
    std::memcpy(piece.data(), bytes.constData() + at, static_cast<size_t>(length));
    result.push_back(piece);
  }
  return result;
}

void end(const QByteArray& id) {
  xcb_connection_t* c = X11::connection();
  // Off X11 or with an empty id, nothing is sent.
  if (c == nullptr || id.isEmpty()) return;
  const xcb_atom_t begin = X11::atom(c, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = X11::atom(c, "_NET_STARTUP_INFO");
  if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // The receiver puts the pieces together by the window that sends them:
  // a window of its own for this one message.
  const xcb_window_t sender = xcb_generate_id(c);
  const uint32_t overrideRedirect = 1;
  // A 1 x 1 off-screen, input-only, override-redirect window that is never mapped, so the window
  // manager does not manage it.
  xcb_create_window(c, XCB_COPY_FROM_PARENT, sender, root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
  bool first = true;
  for (const Piece& piece : pieces(removeMessage(id))) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = sender;
    // Only the first piece is marked as the start of a message; the receiver appends the rest to
    // it.
    event.type = first ? begin : more;
    std::memcpy(event.data.data8, piece.data(), piece.size());
    // Not propagated, and delivered to root-window clients that select property-change events.
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    first = false;
  }
  // The window served only as the pieces' common sender; flushing pushes all the queued requests
  // to the server now.
  xcb_destroy_window(c, sender);
  xcb_flush(c);
}

}  // namespace vuro::StartupFeedback
