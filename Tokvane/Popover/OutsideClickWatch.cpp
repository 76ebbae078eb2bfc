#include "Tokvane/Popover/OutsideClickWatch.hpp"

#include <xcb/xcb.h>

#include <QEvent>
#include <QGuiApplication>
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

bool isOurWindow(uint32_t window) {
  const QWindowList windows = QGuiApplication::allWindows();
  for (const QWindow* w : windows) {
    if (w->handle() != nullptr && static_cast<uint32_t>(w->winId()) == window) return true;
  }
  return false;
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
  // The window's first exposure follows its mapping: the grab is asked for
  // then, without waiting for the next check.
  if (popup_->windowHandle() != nullptr) popup_->windowHandle()->installEventFilter(this);
  timer_.start(grabRetryMs);
  check();
}

void OutsideClickWatch::stop() {
  if (!timer_.isActive()) return;
  timer_.stop();
  if (popup_ && popup_->windowHandle() != nullptr) popup_->windowHandle()->removeEventFilter(this);
  // Give back a grab of ours, which Qt does not know of.
  xcb_connection_t* c = vuro::X11::connection();
  if (grabbed_ && c != nullptr) {
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
  }
  grabbed_ = false;
}

bool OutsideClickWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Expose && !grabbed_) grab();
  return QObject::eventFilter(watched, event);
}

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
  if (!focus || focus == focus_) return;
  if (isOurWindow(*focus)) {
    focus_ = focus;
    return;
  }
  emit outside();
}

}  // namespace tokvane
