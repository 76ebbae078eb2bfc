#include "Tokvane/Popover/OutsideClickWatch.hpp"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "VuroDesktop/X11.hpp"

namespace tokvane {
namespace {

// How often the focus is looked at and the grab renewed; while the server
// refuses the grab it is asked again sooner, so a click right after the
// window manager mapped the window is seen too.
constexpr int checkIntervalMs = 150;
constexpr int grabRetryMs = 20;

QWindow* ourWindow(uint32_t window) {
  const QWindowList windows = QGuiApplication::allWindows();
  for (QWindow* w : windows) {
    if (w->handle() != nullptr && static_cast<uint32_t>(w->winId()) == window) return w;
  }
  return nullptr;
}

// Asks the server for the pointer on Qt's connection and waits for its
// answer: Qt's own grab reports success whenever the request raised no
// error, though the server refuses a grab with a status (the window not
// viewable yet, the pointer held by another client). Events in our own
// windows go where they would anyway; presses and releases elsewhere come
// to `window`.
bool grabPointer(xcb_connection_t* c, xcb_window_t window) {
  const auto events = static_cast<uint16_t>(XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
  xcb_grab_pointer_reply_t* reply =
      xcb_grab_pointer_reply(c,
                             xcb_grab_pointer(c, /*owner_events=*/1, window, events, XCB_GRAB_MODE_ASYNC,
                                              XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME),
                             nullptr);
  const bool held = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
  std::free(reply);
  return held;
}

// Whether a pointer button is down now, as the server knows it. Qt's own
// idea of the buttons is only what reached our windows: a press outside
// closes the popover and gives the pointer back, so the release goes to
// another window and Qt takes the button for down until the next release
// it sees.
bool buttonDown(xcb_connection_t* c, xcb_window_t window) {
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, window), nullptr);
  if (reply == nullptr) return false;
  constexpr uint16_t buttons = XCB_KEY_BUT_MASK_BUTTON_1 | XCB_KEY_BUT_MASK_BUTTON_2 | XCB_KEY_BUT_MASK_BUTTON_3 |
                               XCB_KEY_BUT_MASK_BUTTON_4 | XCB_KEY_BUT_MASK_BUTTON_5;
  const bool down = (reply->mask & buttons) != 0;
  std::free(reply);
  return down;
}

}  // namespace

OutsideClickWatch::OutsideClickWatch(QWidget& popup, QObject* parent) : QObject(parent), popup_(&popup) {
  connect(&timer_, &QTimer::timeout, this, &OutsideClickWatch::check);
}

OutsideClickWatch::~OutsideClickWatch() { stop(); }

std::optional<uint32_t> OutsideClickWatch::inputFocus() {
  xcb_connection_t* c = vuro::X11::connection();
  if (c == nullptr) return std::nullopt;
  xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
  if (reply == nullptr) return std::nullopt;
  const uint32_t focus = reply->focus;
  std::free(reply);
  return focus;
}

void OutsideClickWatch::start() {
  if (vuro::X11::connection() == nullptr || !popup_) return;
  grabbed_ = false;
  // Where the focus is as the popup opens; the first check takes it if the
  // window manager was still moving it.
  focus_ = inputFocus();
  awaySince_.reset();
  // The popover's exposure, and presses and keys in our other windows.
  qGuiApp->installEventFilter(this);
  timer_.start(grabRetryMs);
  check();
}

void OutsideClickWatch::stop() {
  if (!timer_.isActive()) return;
  timer_.stop();
  qGuiApp->removeEventFilter(this);
  // Give back a grab of ours, which Qt does not know of.
  xcb_connection_t* c = vuro::X11::connection();
  if (grabbed_ && c != nullptr) {
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
  }
  grabbed_ = false;
}

bool OutsideClickWatch::eventFilter(QObject* watched, QEvent* event) {
  // Each event reaches the application's filter once for the window and
  // again for the widget: the window's is the one looked at.
  if (!watched->isWindowType() || !timer_.isActive()) return QObject::eventFilter(watched, event);
  const auto* window = static_cast<const QWindow*>(watched);
  // The window's first exposure follows its mapping: the grab is asked for
  // then, without waiting for the next check.
  if (event->type() == QEvent::Expose && popup_ && window == popup_->windowHandle() && !grabbed_) grab();
  // The popover had the focus, though the focus may have left again before
  // the next check: where the focus was as it opened is no longer a place
  // it may go back to.
  if (event->type() == QEvent::FocusIn && isInside(window)) focus_ = static_cast<uint32_t>(window->winId());
  if (event->type() == QEvent::MouseButtonPress && !isInside(window)) {
    // Left to the window it was for: a click in the settings does what it
    // does there.
    emit outside();
  } else if (event->type() == QEvent::KeyPress && static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape &&
             !isInside(window)) {
    emit outside();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

bool OutsideClickWatch::isInside(const QWindow* window) const {
  if (!popup_ || window == nullptr) return false;
  // A tooltip floats over whatever the pointer is over.
  if (window->type() == Qt::ToolTip) return true;
  const QWindow* popover = popup_->windowHandle();
  for (const QWindow* w = window; w != nullptr;
       w = w->transientParent() != nullptr ? w->transientParent() : w->parent()) {
    if (w == popover) return true;
  }
  return false;
}

bool OutsideClickWatch::isInside(uint32_t window) const { return isInside(ourWindow(window)); }

void OutsideClickWatch::grab() {
  xcb_connection_t* c = vuro::X11::connection();
  if (c == nullptr || !popup_ || !popup_->isVisible() || popup_->windowHandle() == nullptr) return;
  // Renewed only while no button is down: a press held inside the window
  // keeps the grab the server gave with it.
  const auto window = static_cast<xcb_window_t>(popup_->winId());
  if (buttonDown(c, window)) return;
  grabbed_ = grabPointer(c, window);
  timer_.setInterval(grabbed_ ? checkIntervalMs : grabRetryMs);
}

void OutsideClickWatch::check() {
  if (!popup_ || !popup_->isVisible() || popup_->windowHandle() == nullptr) return;
  grab();
  const std::optional<uint32_t> focus = inputFocus();
  if (!focus) return;
  const bool inside = isInside(*focus);
  if (inside || focus == focus_) {
    // In the popover, or still where it was as the popover opened: what
    // it passed through on the way was no move of the user's.
    if (inside) focus_ = focus;
    awaySince_.reset();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!awaySince_) {
    awaySince_ = now;
    // Looked at again once it had the time to pass by.
    timer_.start(static_cast<int>(focusSettle.count()));
    return;
  }
  if (now - *awaySince_ >= focusSettle) emit outside();
}

}  // namespace tokvane
