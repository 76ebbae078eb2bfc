#pragma once

// The module's link to the X server it runs on (inside the module only):
// Qt's own xcb connection, the native event filter that sees the key presses
// of the grabs and the keyboard's map changing, and the hooks the filter
// calls. Without X11 (offscreen, a Wayland session) there is no connection
// and everything here does nothing.

#include <xcb/xcb.h>

#include <QtGlobal>

namespace vuro::x11keyboard {

// Qt's connection to the X server, or null without X11.
xcb_connection_t* connection();
// The root window of the first screen, or 0 without X11.
xcb_window_t rootWindow();

// Installs the native event filter, once for the process; later calls do
// nothing. Returns whether it is installed.
bool watch();
bool isWatching();

// Handles one event as the filter does: true when a registered shortcut's
// press was taken (and its action queued). For the tests that hand in a press.
bool handleEvent(const xcb_generic_event_t* event);

// Hooks the filter calls, defined beside the state they touch.
bool hotKeyPressed(quint8 keyCode, quint16 state);  // HotKey.cpp
void regrabHotKeys();                               // HotKey.cpp
void systemKeyboardChanged();                       // KeyboardLayout.cpp
void systemGroupChanged(quint8 group);              // KeyboardLayout.cpp

}  // namespace vuro::x11keyboard
