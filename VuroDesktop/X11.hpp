#pragma once

#include <xcb/xcb.h>

#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <vector>

// The few X11 requests the programs and the kit make themselves, beside what
// Qt does, on Qt's own connection.
namespace vuro::X11 {

// Qt's own connection to the X server; null on any other platform.
xcb_connection_t* connection();

// Whether Qt's X server is XWayland: the X server then knows the pointer
// only while it is over an X window, and reports the last place it crossed
// one while it is over a Wayland surface (the desktop's own bar, its
// menus). False off X11.
bool isXWayland();

// How XWayland is told apart: from version 23.1 it offers the XWAYLAND
// extension; every version names its outputs XWAYLAND0, XWAYLAND1, ...
// (Debian 12's Xwayland 22.1 only does the latter).
bool looksLikeXWayland(bool xwaylandExtension, const QStringList& screenNames);

// The atom of `name`, XCB_ATOM_NONE when the server has no answer. With
// `onlyIfExists` an atom no client has interned yet is not created, and
// comes back as XCB_ATOM_NONE: no window can carry a property of that name.
xcb_atom_t atom(xcb_connection_t* c, const char* name, bool onlyIfExists = false);

// The items of a property of 32-bit items (CARDINAL, ATOM, WINDOW) from the
// answer to `cookie`; empty when the property is missing, has items of
// another size, or the window is gone. The error of a window that went away
// is taken here, so it does not reach Qt's event queue.
std::vector<uint32_t> property32(xcb_connection_t* c, xcb_get_property_cookie_t cookie);

// The same, asked and waited for at once: at most `longLength` items.
std::vector<uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                 uint32_t longLength = 4096);

// Replaces the window's _NET_WM_WINDOW_TYPE with the named types, the most
// wanted first.
void setWindowTypes(xcb_connection_t* c, xcb_window_t window, std::initializer_list<const char*> types);

// Adds the named states to the _NET_WM_STATE of a window that is not mapped
// yet: the window manager reads them when it maps the window, and drops the
// property when the window is hidden, so a window shown again needs them
// again. Qt keeps them when it writes its own states at the showing.
void addWindowStates(xcb_connection_t* c, xcb_window_t window, std::initializer_list<const char*> states);

}  // namespace vuro::X11
