/*
 * Talks to the X11 window manager through raw xcb calls on the connection that connection()
 * returns, and does nothing when that is null. setBeforeShow writes _NET_WM_DESKTOP and appends
 * four _NET_WM_STATE atoms directly on the window before it is mapped. requestAfterShow sends the
 * same wishes as client messages to the root window, which is how a window manager is asked about
 * a window it already manages. otherWindows walks _NET_CLIENT_LIST and leaves out this program's
 * own windows, unmapped windows, docks, desktops, hidden windows and windows on other workspaces.
 * It returns each remaining frame, grown by its decorations and scaled to logical pixels.
 */
#include "TokvaneWidgets/Host/WindowHints.hpp"

#include <xcb/xcb.h>

#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "VuroDesktop/X11.hpp"

namespace tokvane::widgets::WindowHints {

namespace {

using vuro::X11::atom;
using vuro::X11::connection;
using vuro::X11::property32;

// The first screen's root window, or XCB_WINDOW_NONE when the setup lists no screen.
xcb_window_t rootOf(xcb_connection_t* c) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  return it.data != nullptr ? it.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

// The four states every widget window asks for. requestAfterShow sends them two at a time, by
// index, so their order and count matter there.
const char* const stateNames[] = {"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
                                  "_NET_WM_STATE_BELOW"};

// Builds a 32-bit client message about `window` and sends it to the root with the substructure
// masks, which is where the window manager listens. d0 to d3 fill the first four data words; the
// fifth stays zero from the memset.
void sendToRoot(xcb_connection_t* c, xcb_window_t window, xcb_atom_t type, uint32_t d0, uint32_t d1, uint32_t d2,
                uint32_t d3) {
  xcb_client_message_event_t event;
  std::memset(&event, 0, sizeof event);
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = type;
  event.data.data32[0] = d0;
  event.data.data32[1] = d1;
  event.data.data32[2] = d2;
  event.data.data32[3] = d3;
  xcb_send_event(c, 0, rootOf(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
}

// True as soon as any value equals any wanted atom; an empty list on either side gives false.
bool containsAny(const std::vector<uint32_t>& values, const std::vector<xcb_atom_t>& wanted) {
  for (uint32_t value : values) {
    for (xcb_atom_t atom : wanted) {
      if (value == atom) return true;
    }
  }
  return false;
}

}  // namespace

bool onX11() { return connection() != nullptr; }

void setBeforeShow(QWidget& window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  // Under the EWMH convention, 0xFFFFFFFF as the desktop number means every desktop.
  const uint32_t allDesktops = 0xFFFFFFFF;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
  std::vector<xcb_atom_t> states;
  for (const char* name : stateNames) states.push_back(atom(c, name));
  // Appended, so the states Qt sets itself (below, from the window flags) stay.
  xcb_change_property(c, XCB_PROP_MODE_APPEND, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  xcb_flush(c);
}

void requestAfterShow(QWidget& window) {
  xcb_connection_t* c = connection();
  if (c == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  // For _NET_WM_DESKTOP the data words are the desktop (all of them) and the source indication 1,
  // a normal application.
  sendToRoot(c, id, atom(c, "_NET_WM_DESKTOP"), 0xFFFFFFFF, 1, 0, 0);
  const xcb_atom_t state = atom(c, "_NET_WM_STATE");
  // `add` is the _NET_WM_STATE add action. One state message carries at most two atoms, so the
  // four states take two messages, each ending in source indication 1.
  constexpr uint32_t add = 1;
  sendToRoot(c, id, state, add, atom(c, stateNames[0]), atom(c, stateNames[1]), 1);
  sendToRoot(c, id, state, add, atom(c, stateNames[2]), atom(c, stateNames[3]), 1);
  xcb_flush(c);
}

std::vector<QRect> otherWindows() {
  std::vector<QRect> frames;
  xcb_connection_t* c = connection();
  if (c == nullptr) return frames;
  const xcb_window_t root = rootOf(c);
  // The program's own window ids, so its widgets and gallery never count as windows to avoid.
  // Widgets with internalWinId 0 have no native window yet and are skipped.
  std::vector<uint32_t> own;
  for (const QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->internalWinId() != 0) own.push_back(static_cast<uint32_t>(widget->internalWinId()));
  }
  // Empty when the window manager publishes no current desktop; the workspace test below is then
  // skipped.
  const std::vector<uint32_t> current = property32(c, root, atom(c, "_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL);
  const xcb_atom_t typeAtom = atom(c, "_NET_WM_WINDOW_TYPE");
  const std::vector<xcb_atom_t> skippedTypes = {atom(c, "_NET_WM_WINDOW_TYPE_DOCK"),
                                                atom(c, "_NET_WM_WINDOW_TYPE_DESKTOP")};
  const xcb_atom_t stateAtom = atom(c, "_NET_WM_STATE");
  const std::vector<xcb_atom_t> hidden = {atom(c, "_NET_WM_STATE_HIDDEN")};
  const xcb_atom_t desktopAtom = atom(c, "_NET_WM_DESKTOP");
  const xcb_atom_t extentsAtom = atom(c, "_NET_FRAME_EXTENTS");
  // xcb geometry is in device pixels, and the ratio converts it to the logical pixels Qt places
  // windows in.
  const qreal ratio = qApp->devicePixelRatio();

  for (uint32_t window : property32(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
    if (std::find(own.begin(), own.end(), window) != own.end()) continue;
    // Each reply is freed once its fields are read. A null reply, for example from a window that
    // closed after the list was read, skips that window.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    if (attributes == nullptr) continue;
    const bool viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (!viewable) continue;
    if (containsAny(property32(c, window, typeAtom, XCB_ATOM_ATOM), skippedTypes)) continue;
    if (containsAny(property32(c, window, stateAtom, XCB_ATOM_ATOM), hidden)) continue;
    const std::vector<uint32_t> desktop = property32(c, window, desktopAtom, XCB_ATOM_CARDINAL);
    // A window with no desktop property, or one on every desktop (0xFFFFFFFF), counts as shown on
    // the current one.
    if (!desktop.empty() && !current.empty() && desktop[0] != 0xFFFFFFFF && desktop[0] != current[0]) continue;

    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (geometry == nullptr) continue;
    const int width = geometry->width;
    const int height = geometry->height;
    std::free(geometry);
    // The geometry's x and y are relative to the window's parent, often a frame the manager made.
    // Translating (0,0) to root coordinates gives its place on screen instead.
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, root, 0, 0), nullptr);
    if (origin == nullptr) continue;
    QRect frame(origin->dst_x, origin->dst_y, width, height);
    std::free(origin);
    // The title bar and borders the window manager draws around it.
    const std::vector<uint32_t> extents = property32(c, window, extentsAtom, XCB_ATOM_CARDINAL);
    // The extents come as left, right, top, bottom. Example: extents {2,2,30,2} on an 800×600
    // window at (100,100) give an 804×632 frame at (98,70).
    if (extents.size() == 4) {
      frame.adjust(-static_cast<int>(extents[0]), -static_cast<int>(extents[2]), static_cast<int>(extents[1]),
                   static_cast<int>(extents[3]));
    }
    // toAlignedRect rounds outwards, so the logical rectangle still covers the whole frame. With
    // ratio 2, a frame at (99,70) of 804×632 becomes (49.5,35,402,316), aligned to
    // (49,35,403,316).
    frames.emplace_back(
        QRectF(frame.x() / ratio, frame.y() / ratio, frame.width() / ratio, frame.height() / ratio).toAlignedRect());
  }
  return frames;
}

}  // namespace tokvane::widgets::WindowHints
