/*
 * Works out where the popover may be placed when the window manager publishes no _NET_WORKAREA.
 * readStrutsWithoutWorkArea takes the root size and reads the strut properties of every viewable
 * candidate window, turning each one into a PanelStrut. areaLessStruts then trims one monitor's
 * rectangle by every strut that reaches into it. panelFreeArea joins the two and falls back to
 * Qt's available area when a work area exists or no X connection is open.
 */
#include "Tokvane/Popover/PanelStruts.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "VuroDesktop/X11.hpp"

namespace tokvane {

PanelStrut PanelStrut::fromPartial(const std::array<uint32_t, 12>& values) {
  // The values are bounds-checked with at() and cast from unsigned to int.
  const auto at = [&](std::size_t i) { return static_cast<int>(values.at(i)); };
  return PanelStrut{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9), at(10), at(11)};
}

PanelStrut PanelStrut::fromFull(const std::array<uint32_t, 4>& values, QSize root) {
  const int lastY = root.height() - 1;
  const int lastX = root.width() - 1;
  // A full strut becomes a partial one whose stretches span the whole edge. Example: a 1920x1080
  // root with {0, 0, 32, 0} gives top 32 covering x 0 to 1919.
  return fromPartial({values[0], values[1], values[2], values[3], 0, static_cast<uint32_t>(lastY), 0,
                      static_cast<uint32_t>(lastY), 0, static_cast<uint32_t>(lastX), 0, static_cast<uint32_t>(lastX)});
}

QRect areaLessStruts(const QRect& screen, QSize root, const std::vector<PanelStrut>& struts) {
  int left = screen.left();
  int top = screen.top();
  int right = screen.right();
  int bottom = screen.bottom();
  for (const PanelStrut& s : struts) {
    // Each reservation as the rectangle of the root window it covers.
    const QRect reservedLeft(QPoint(0, s.leftStartY), QPoint(s.left - 1, s.leftEndY));
    // Example: a root 3840 wide with right 40 reserves x 3800 to 3839.
    const QRect reservedRight(QPoint(root.width() - s.right, s.rightStartY), QPoint(root.width() - 1, s.rightEndY));
    const QRect reservedTop(QPoint(s.topStartX, 0), QPoint(s.topEndX, s.top - 1));
    const QRect reservedBottom(QPoint(s.bottomStartX, root.height() - s.bottom),
                               QPoint(s.bottomEndX, root.height() - 1));
    // A zero thickness would give an inverted rectangle, so it is skipped. The intersects test
    // leaves a monitor alone when the strut lies on a different one. Example: with monitors at x 0
    // to 1919 and x 1920 to 3839, a left strut of 48 trims only the first monitor.
    if (s.left > 0 && reservedLeft.intersects(screen)) left = std::max(left, reservedLeft.right() + 1);
    if (s.right > 0 && reservedRight.intersects(screen)) right = std::min(right, reservedRight.left() - 1);
    if (s.top > 0 && reservedTop.intersects(screen)) top = std::max(top, reservedTop.bottom() + 1);
    if (s.bottom > 0 && reservedBottom.intersects(screen)) bottom = std::min(bottom, reservedBottom.top() - 1);
  }
  // Struts that meet or cross leave no room, and the whole monitor is used instead.
  if (left > right || top > bottom) return screen;
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

namespace {

// Only atoms that exist: a name no client ever interned is on no window.
xcb_atom_t existingAtom(xcb_connection_t* c, const char* name) { return vuro::X11::atom(c, name, true); }

// The windows that may be panels: the window manager's client list, or the
// root's children where no window manager keeps one.
std::vector<xcb_window_t> candidateWindows(xcb_connection_t* c, xcb_window_t root) {
  if (const xcb_atom_t list = existingAtom(c, "_NET_CLIENT_LIST"); list != XCB_ATOM_NONE) {
    std::vector<uint32_t> clients = vuro::X11::property32(c, root, list, XCB_ATOM_WINDOW, 4096);
    if (!clients.empty()) return {clients.begin(), clients.end()};
  }
  std::vector<xcb_window_t> children;
  // Without a client list, the root's direct children are the candidates; a failed query gives no
  // candidates.
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
  if (tree == nullptr) return children;
  const xcb_window_t* first = xcb_query_tree_children(tree);
  children.assign(first, first + xcb_query_tree_children_length(tree));
  std::free(tree);
  return children;
}

struct RootStruts {
  QSize size;
  std::vector<PanelStrut> struts;
};

// The struts of the mapped windows on the first X screen; none when the
// window manager publishes a work area (Qt already reads that one).
std::optional<RootStruts> readStrutsWithoutWorkArea() {
  xcb_connection_t* c = vuro::X11::connection();
  if (c == nullptr) return std::nullopt;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return std::nullopt;
  const xcb_window_t root = screen->root;
  if (const xcb_atom_t workArea = existingAtom(c, "_NET_WORKAREA"); workArea != XCB_ATOM_NONE) {
    // At least four values count as a published work area; returning nothing makes the caller keep
    // Qt's area.
    if (vuro::X11::property32(c, root, workArea, XCB_ATOM_CARDINAL, 4).size() >= 4) return std::nullopt;
  }
  RootStruts result{QSize(screen->width_in_pixels, screen->height_in_pixels), {}};
  const xcb_atom_t partial = existingAtom(c, "_NET_WM_STRUT_PARTIAL");
  const xcb_atom_t full = existingAtom(c, "_NET_WM_STRUT");
  // With neither atom interned, the result has no struts and areaLessStruts returns the monitor
  // unchanged.
  if (partial == XCB_ATOM_NONE && full == XCB_ATOM_NONE) return result;  // no window ever set one

  struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    std::optional<xcb_get_property_cookie_t> partial;
    std::optional<xcb_get_property_cookie_t> full;
  };
  // No request is sent for a property whose atom does not exist; its answer is then empty.
  const auto ask = [&](xcb_window_t window, xcb_atom_t property, uint32_t length) {
    return property != XCB_ATOM_NONE
               ? std::optional(xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, length))
               : std::nullopt;
  };
  const auto answer = [&](const std::optional<xcb_get_property_cookie_t>& cookie) {
    return cookie ? vuro::X11::property32(c, *cookie) : std::vector<uint32_t>{};
  };
  // Every question first, then the answers: one round trip for all windows.
  const std::vector<xcb_window_t> windows = candidateWindows(c, root);
  std::vector<Asked> asked;
  asked.reserve(windows.size());
  for (const xcb_window_t window : windows) {
    // Every request is sent before any reply is read, so the replies for all windows come back in
    // a single round trip.
    asked.push_back(Asked{xcb_get_window_attributes(c, window), ask(window, partial, 12), ask(window, full, 4)});
  }
  for (const Asked& a : asked) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, a.attributes, &error);
    // A window destroyed after it was listed gives an error and no attributes, and is then treated
    // as not viewable.
    std::free(error);
    const bool viewable = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    // Both answers are collected before the viewable test so that no sent request is left without
    // its reply taken.
    const std::vector<uint32_t> partialValues = answer(a.partial);
    const std::vector<uint32_t> fullValues = answer(a.full);
    if (!viewable) continue;
    // A partial strut wins over a full one when a window sets both.
    if (partialValues.size() >= 12) {
      std::array<uint32_t, 12> v{};
      std::copy_n(partialValues.begin(), 12, v.begin());
      result.struts.push_back(PanelStrut::fromPartial(v));
    } else if (fullValues.size() >= 4) {
      std::array<uint32_t, 4> v{};
      std::copy_n(fullValues.begin(), 4, v.begin());
      result.struts.push_back(PanelStrut::fromFull(v, result.size));
    }
  }
  return result;
}

}  // namespace

QRect panelFreeArea(const QRect& screen, const QRect& available) {
  const std::optional<RootStruts> root = readStrutsWithoutWorkArea();
  // No X connection, or a work area is published.
  if (!root) return available;
  return areaLessStruts(screen, root->size, root->struts);
}

}  // namespace tokvane
