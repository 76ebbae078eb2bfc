#include "VuroPanel/FloatingPanel.hpp"

#include <xcb/xcb.h>

#include <QApplication>
#include <QGridLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSizeGrip>
#include <QWindow>
#include <vector>

#include "VuroDesktop/Compositor.hpp"
#include "VuroDesktop/X11.hpp"
#include "VuroPaste/X11Desktop.hpp"

namespace vuro {

namespace {

// How often the panel checks that it still holds the keyboard and that the
// user has not gone elsewhere, and how long a resize must be still to end.
constexpr int standingMs = 50;
constexpr int resizeSettleMs = 300;

// Every workspace, no taskbar or pager entry: set on the unmapped window,
// where the window manager reads them when it maps it. The states are
// appended to the ones Qt writes itself (above, from the window flags).
void setWorkspaceHints(QWidget& window) {
  xcb_connection_t* c = X11::connection();
  if (c == nullptr) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const uint32_t allDesktops = 0xFFFFFFFF;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, X11::atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                      &allDesktops);
  const std::vector<xcb_atom_t> states = {X11::atom(c, "_NET_WM_STATE_STICKY"),
                                          X11::atom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                          X11::atom(c, "_NET_WM_STATE_SKIP_PAGER")};
  xcb_change_property(c, XCB_PROP_MODE_APPEND, id, X11::atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  xcb_flush(c);
}

}  // namespace

FloatingPanel::FloatingPanel(QSize size, bool resizable)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      resizable_(resizable) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground, Compositor::isRunning());
  resize(size);
  if (resizable) {
    // No frame to pull: a grip in the bottom-right corner.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(new QSizeGrip(this), 0, 0, Qt::AlignBottom | Qt::AlignRight);
  } else {
    setFixedSize(size);
  }
  standing_.setInterval(standingMs);
  connect(&standing_, &QTimer::timeout, this, &FloatingPanel::watchKeyStanding);
  resizeSettled_.setSingleShot(true);
  resizeSettled_.setInterval(resizeSettleMs);
  connect(&resizeSettled_, &QTimer::timeout, this, [this] {
    if (isVisible()) emit resizeEnded();
  });
  qApp->installEventFilter(this);
}

FloatingPanel::~FloatingPanel() { qApp->removeEventFilter(this); }

void FloatingPanel::makeKeyAndOrderFront() {
  if (!isVisible()) {
    setWorkspaceHints(*this);
    show();
  }
  if (X11::connection() != nullptr) raise();
  activeAtShow_ = X11Desktop::activeWindow();
  key_ = true;
  grabbed_ = false;
  watchKeyStanding();
  standing_.start();
}

void FloatingPanel::orderOut() {
  standing_.stop();
  resizeSettled_.stop();
  releaseGrabs();
  key_ = false;
  hide();
}

void FloatingPanel::watchKeyStanding() {
  if (!key_ || !isVisible()) return;
  // Off X11 there is no keyboard to hold nor an active window to watch.
  if (X11::connection() == nullptr) return;
  // The grab fails while the window is not yet viewable, or while another
  // program holds the keyboard: try again on the next round.
  if (!grabbed_ && windowHandle() != nullptr) grabbed_ = windowHandle()->setKeyboardGrabEnabled(true);
  // The pointer too, so that a click outside reaches the panel (and only
  // the panel: the window manager cannot focus the clicked window while the
  // keyboard is held). A system move hands the pointer to the window manager
  // for a while, so it is taken again whenever no button is down.
  if (windowHandle() != nullptr && QGuiApplication::mouseButtons() == Qt::NoButton) {
    windowHandle()->setMouseGrabEnabled(true);
  }
  const std::optional<uint32_t> active = X11Desktop::activeWindow();
  const bool ours = active && *active == static_cast<uint32_t>(winId());
  if (active != activeAtShow_ && !ours) resignKey();
}

void FloatingPanel::releaseGrabs() {
  if (windowHandle() != nullptr && X11::connection() != nullptr) {
    windowHandle()->setKeyboardGrabEnabled(false);
    windowHandle()->setMouseGrabEnabled(false);
  }
  grabbed_ = false;
}

void FloatingPanel::resignKey() {
  standing_.stop();
  releaseGrabs();
  grabbed_ = false;
  key_ = false;
  if (onResignKey) onResignKey();
}

bool FloatingPanel::owns(QObject* object) const {
  if (!object->isWidgetType()) return object == windowHandle();
  const auto* widget = static_cast<QWidget*>(object);
  return widget == this || isAncestorOf(widget);
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      // A key reaches the panel's window before the window hands it to the
      // focused view (and before it climbs up the views): the handler sees
      // it there once, and a key it takes goes no further.
      if (keyHandler && watched == windowHandle() && windowHandle() != nullptr &&
          keyHandler(static_cast<QKeyEvent*>(event))) {
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
      // A click outside, while the panel held the pointer: the user went
      // elsewhere. It reaches the panel's window before any view.
      if (key_ && watched == windowHandle() && windowHandle() != nullptr &&
          !QRect(QPoint(), size()).contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        resignKey();
        return true;
      }
      break;
    case QEvent::InputMethod:
      if (owns(watched)) markedText_ = !static_cast<QInputMethodEvent*>(event)->preeditString().isEmpty();
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

void FloatingPanel::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (isVisible()) emit moved();
}

void FloatingPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (isVisible() && resizable_) resizeSettled_.start();
}

}  // namespace vuro
