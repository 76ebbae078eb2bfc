#pragma once

#include <Qt>

class QWidget;

// A window the desktop should treat as a tool window (a utility window,
// which window switchers leave out), shown without a parent window.
//
// Qt makes such a window from Qt::Tool, and on X11 it then names, as the
// window's WM_TRANSIENT_FOR, a hidden 1x1 window of its own that no window
// manager manages: mutter logs "Invalid WM_TRANSIENT_FOR window" at every
// showing. So on X11 a tool window is made as a plain Qt::Window, which Qt
// gives no parent, and `prepare` writes the utility type Qt would have
// written. Elsewhere (Wayland, offscreen) it is Qt::Tool.
namespace vuro::ToolWindow {

// The Qt window type a tool window is made with on the platform Qt runs on.
Qt::WindowType qtType();

// Whether `window` is one of ours: a tool window, made as qtType() says.
bool isToolWindow(const QWidget& window);
// Marks a window of type qtType() as a tool window (or no longer one).
void setToolWindow(QWidget& window, bool tool);

// Call once the native window exists (Qt makes a new one for a closed
// window shown again) and before it is shown: on X11 writes the window type
// of a tool window (or of a plain window, for one no longer marked). Does
// nothing elsewhere, or before the native window exists.
void prepare(QWidget& window);

// Call once the native window exists and before each showing: keeps the
// window out of taskbars and pagers on X11 (the window manager drops these
// states when the window is hidden).
void keepOutOfTaskbar(QWidget& window);

}  // namespace vuro::ToolWindow
