#include "VuroDesktop/ToolWindow.hpp"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "VuroDesktop/X11.hpp"

namespace vuro::ToolWindow {

namespace {

// Marks a plain window that stands for a tool window on X11.
constexpr const char* kToolWindow = "vuroToolWindow";

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

Qt::WindowType qtType() { return onX11() ? Qt::Window : Qt::Tool; }

bool isToolWindow(const QWidget& window) {
  if (window.windowType() == Qt::Tool) return true;
  return window.windowType() == Qt::Window && window.property(kToolWindow).toBool();
}

void setToolWindow(QWidget& window, bool tool) {
  window.setProperty(kToolWindow, tool && window.windowType() == Qt::Window);
}

void prepare(QWidget& window) {
  xcb_connection_t* c = X11::connection();
  // The native window as it is now: Qt makes a new one when a closed window
  // is shown again, which QWidget::winId() does not follow (and asking it
  // would make a native window of a widget Qt is still making).
  if (c == nullptr || window.windowHandle() == nullptr || window.windowHandle()->handle() == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window.windowHandle()->winId());
  // The types Qt writes for a window of these flags, with utility in front
  // for a tool window; a frameless one also asks KDE for no decoration.
  const bool frameless = window.windowFlags().testFlag(Qt::FramelessWindowHint);
  if (isToolWindow(window) && frameless) {
    X11::setWindowTypes(
        c, id, {"_NET_WM_WINDOW_TYPE_UTILITY", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_WINDOW_TYPE_NORMAL"});
  } else if (isToolWindow(window)) {
    X11::setWindowTypes(c, id, {"_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_NORMAL"});
  } else if (!frameless) {
    X11::setWindowTypes(c, id, {"_NET_WM_WINDOW_TYPE_NORMAL"});
  }
}

void keepOutOfTaskbar(QWidget& window) {
  xcb_connection_t* c = X11::connection();
  if (c == nullptr || window.windowHandle() == nullptr || window.windowHandle()->handle() == nullptr) return;
  X11::addWindowStates(c, static_cast<xcb_window_t>(window.windowHandle()->winId()),
                       {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"});
}

}  // namespace vuro::ToolWindow
