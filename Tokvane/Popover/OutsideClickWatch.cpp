#include "Tokvane/Popover/OutsideClickWatch.hpp"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "VuroDesktop/X11.hpp"

namespace tokvane {
namespace {

constexpr int checkIntervalMs = 150;

bool isOurWindow(uint32_t window) {
  const QWindowList windows = QGuiApplication::allWindows();
  for (const QWindow* w : windows) {
    if (w->handle() != nullptr && static_cast<uint32_t>(w->winId()) == window) return true;
  }
  return false;
}

}  // namespace

OutsideClickWatch::OutsideClickWatch(QWidget& popup, QObject* parent) : QObject(parent), popup_(&popup) {
  timer_.setInterval(checkIntervalMs);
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
  if (vuro::X11::connection() == nullptr) return;
  grabbed_ = false;
  grabTaken_ = false;
  // Where the focus is as the popup opens; the first check takes it if the
  // window manager was still moving it.
  focus_ = inputFocus();
  timer_.start();
  // The grab at once if the window is already viewable: a click right
  // after the opening is seen too.
  check();
}

void OutsideClickWatch::stop() {
  if (!timer_.isActive()) return;
  timer_.stop();
  // Give back a grab of ours, which Qt does not know to release.
  if (grabTaken_ && popup_ && popup_->windowHandle() != nullptr) popup_->windowHandle()->setMouseGrabEnabled(false);
  grabTaken_ = false;
}

void OutsideClickWatch::check() {
  if (!popup_ || !popup_->isVisible() || popup_->windowHandle() == nullptr) return;
  if (!grabbed_) {
    // Taking it again while Qt holds it succeeds at once; failing means
    // another program holds the pointer, so try on the next check.
    grabbed_ = popup_->windowHandle()->setMouseGrabEnabled(true);
    grabTaken_ = grabbed_;
  }
  const std::optional<uint32_t> focus = inputFocus();
  if (!focus || focus == focus_) return;
  if (isOurWindow(*focus)) {
    focus_ = focus;
    return;
  }
  emit outside();
}

}  // namespace tokvane
