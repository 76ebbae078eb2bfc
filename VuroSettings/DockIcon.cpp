#include "VuroSettings/DockIcon.hpp"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPlatformSurfaceEvent>
#include <QWidget>
#include <QWindow>
#include <optional>

#include "VuroDesktop/ToolWindow.hpp"

namespace vuro::DockIcon {

namespace {

// Marks the windows this policy made tool windows, so that the regular policy
// gives back only those (a window that is a tool window of its own keeps it).
constexpr const char* kMadeTool = "vuroDockIconMadeTool";

ActivationPolicy inForce = ActivationPolicy::Regular;

// Whether the policy in force wants `window` to be a tool window; none when
// it leaves the window as it is.
std::optional<bool> wantsTool(const QWidget& window) {
  const bool madeTool = window.property(kMadeTool).toBool();
  const bool tool = ToolWindow::isToolWindow(window);
  if (inForce == ActivationPolicy::Accessory && !tool && window.windowType() == Qt::Window) return true;
  if (inForce == ActivationPolicy::Regular && tool && madeTool) return false;
  return std::nullopt;
}

// Makes `window` a tool window or a plain one. `flags` sets its flags
// (window types differ between platforms, ToolWindow::qtType).
template <typename SetFlags>
void makeTool(QWidget& window, bool tool, SetFlags setFlags) {
  window.setProperty(kMadeTool, tool);
  const Qt::WindowType type = tool ? ToolWindow::qtType() : Qt::Window;
  if (type != window.windowType()) setFlags((window.windowFlags() & ~Qt::WindowType_Mask) | type);
  ToolWindow::setToolWindow(window, tool);
}

// A window already on screen (or created) is re-made with its new type, and
// shown again if it was visible: window managers read a window's type when
// they map it.
void conform(QWidget& window) {
  const std::optional<bool> tool = wantsTool(window);
  if (!tool) return;
  const bool wasVisible = window.isVisible();
  const Qt::WindowType before = window.windowType();
  makeTool(window, *tool, [&](Qt::WindowFlags flags) { window.setWindowFlags(flags); });
  ToolWindow::prepare(window);
  // A new Qt type hid the window already; the same type leaves it mapped.
  if (wasVisible && before == window.windowType()) window.hide();
  if (wasVisible) window.show();
}

// Gives every window made later the policy's type just before its native
// window exists (the Create event comes first), so it never shows with the
// wrong one; where the type is written by hand, it is written as soon as the
// native window exists.
class WindowWatcher : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Create && watched->isWidgetType()) {
      auto* window = static_cast<QWidget*>(watched);
      if (!window->isWindow()) return QObject::eventFilter(watched, event);
      if (const std::optional<bool> tool = wantsTool(*window)) {
        makeTool(*window, *tool, [&](Qt::WindowFlags flags) { window->overrideWindowFlags(flags); });
      }
    } else if (event->type() == QEvent::PlatformSurface &&
               static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                   QPlatformSurfaceEvent::SurfaceCreated) {
      // A native window made for one of the policy's windows (the first,
      // or a new one for a closed window shown again), not yet shown.
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowHandle() == watched && window->property(kMadeTool).isValid()) ToolWindow::prepare(*window);
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

ActivationPolicy policy(bool visible) { return visible ? ActivationPolicy::Regular : ActivationPolicy::Accessory; }

ActivationPolicy current() { return inForce; }

void apply(bool visible) {
  const ActivationPolicy wanted = policy(visible);
  if (wanted == inForce) return;
  inForce = wanted;
  static WindowWatcher* watcher = [] {
    auto* w = new WindowWatcher(qApp);
    qApp->installEventFilter(w);
    return w;
  }();
  (void)watcher;
  for (QWidget* window : QApplication::topLevelWidgets()) conform(*window);
}

}  // namespace vuro::DockIcon
