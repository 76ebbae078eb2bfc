#pragma once

#include <cstdint>
#include <optional>

namespace vuro {

// The few window-manager conversations the kit's window services need, on
// Qt's own X connection (VuroDesktop/X11). Off X11 (Wayland, the offscreen
// platform) there is no connection and every answer is "none".
namespace X11Desktop {

// The window the window manager made active (_NET_ACTIVE_WINDOW); none off
// X11 or when the manager names none.
std::optional<uint32_t> activeWindow();

// Asks the window manager to activate `window` (a _NET_ACTIVE_WINDOW client
// message to the root). Sent as a pager would (source 2): the user chose the
// window through us, so focus-stealing prevention must not hold it back.
void activate(uint32_t window);

// Whether the server offers the XTEST extension (synthetic key events).
bool hasXTest();

}  // namespace X11Desktop

}  // namespace vuro
