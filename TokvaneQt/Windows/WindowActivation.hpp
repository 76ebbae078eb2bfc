#pragma once

#include <QtGlobal>
#include <optional>

class QWidget;

namespace tokvane {

// Bringing a window to the front with the keyboard focus when the user asked
// for it somewhere else (a panel's menu, the tray icon, a shortcut).
//
// On X11 a window manager with focus-stealing prevention gives a newly shown
// window the focus only when its _NET_WM_USER_TIME is not older than the
// user's last action in the focused window. Qt writes the last X event time
// it saw, which is stale when the request came over the session bus; so
// before showing, the window is given the time of the user's action (the
// panel's click, when the panel said when it was) or else the X server's
// current time. Under Wayland the activation token a tray host hands over
// (XDG_ACTIVATION_TOKEN) is what Qt uses when the window is activated.
namespace WindowActivation {

// While one is alive, the user's action being answered happened at
// `timestamp` (X server time; 0 means the sender did not say). Nested
// scopes restore the outer one.
class UserAction {
 public:
  explicit UserAction(quint32 timestamp);
  ~UserAction();
  UserAction(const UserAction&) = delete;
  UserAction& operator=(const UserAction&) = delete;

 private:
  std::optional<quint32> outer_;
};

// The time of the action being answered, if a sender gave one.
std::optional<quint32> currentUserAction();

// Whether X server time `a` comes after `b` (the clock wraps after 49 days).
bool isAfter(quint32 a, quint32 b);

// Call before showing `window` (or showing it again): creates its native
// window and makes the time of the user's action its user time. Does nothing
// but the native window on other platforms.
void prepare(QWidget& window);

// prepare(), then show, raise and activate.
void bringToFront(QWidget& window);

}  // namespace WindowActivation

}  // namespace tokvane
