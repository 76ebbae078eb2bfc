#pragma once

namespace vuro {

// Whether this program may send key events to other programs. On X11 any
// client may, through the XTEST extension, so the check is whether the
// server offers it; on Wayland and the offscreen platform no program may,
// and there is no permission a user could grant.
namespace Accessibility {

bool isTrusted();

// Asks for the permission. There is nothing to grant on this desktop, so it
// opens nothing and shows nothing.
void request();

}  // namespace Accessibility

}  // namespace vuro
