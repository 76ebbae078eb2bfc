#pragma once

#include <QRect>
#include <vector>

class QWidget;

namespace tokvane::widgets {

// What the window manager is told about a desktop widget on X11: on every
// workspace (_NET_WM_DESKTOP 0xFFFFFFFF), sticky, below other windows, out
// of the taskbar and the pager; and what it tells of the other programs'
// windows. Everything is a no-op off X11 (offscreen, Wayland), where Qt's
// own hints are all there is and other windows cannot be seen.
namespace WindowHints {

bool onX11();

// Sets the properties on the window's X11 window; call after winId() (set
// earlier, Qt drops them) and before the window is shown.
void setBeforeShow(QWidget& window);
// Asks the window manager again for a window that is already mapped.
void requestAfterShow(QWidget& window);

// The frames, in logical pixels, of the other programs' windows that are
// shown on the current workspace (the window manager's client list less
// panels, the desktop and hidden windows); this program's own windows are
// left out. Empty off X11.
std::vector<QRect> otherWindows();

}  // namespace WindowHints

}  // namespace tokvane::widgets
