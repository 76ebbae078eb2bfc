#pragma once

// What the X server and the window manager say, read on a connection of the
// test's own (not Qt's), so reading never takes events from Qt.

#include <QString>
#include <cstdint>
#include <optional>

namespace tokvane::testing::X11Probe {

// The server's current time: the time of a property change on a window of
// the probe's own.
uint32_t serverTime();
// The window the window manager made active (_NET_ACTIVE_WINDOW), 0 if none.
uint32_t activeWindow();
// The user time a window carries, read where the window says it keeps it
// (_NET_WM_USER_TIME_WINDOW) or on the window itself; none when unset.
std::optional<uint32_t> userTime(uint32_t window);
// The window's title as the window manager reads it (_NET_WM_NAME).
QString windowName(uint32_t window);
// Whether a client of its own could take the pointer now: not while another
// client holds it with a grab.
bool pointerFree();

}  // namespace tokvane::testing::X11Probe
