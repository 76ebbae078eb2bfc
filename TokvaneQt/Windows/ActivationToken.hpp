#pragma once

#include <QString>

namespace tokvane {

// The activation token a tray host or a launcher hands over on the bus
// (ProvideXdgActivationToken, or "activation-token" or "desktop-startup-id"
// in a request's platform data), for the next window the program shows. It
// travels to Qt through the environment (XDG_ACTIVATION_TOKEN), which every
// program we start inherits: a token no desktop would hand out is ignored,
// so that no caller on the bus can fill the environment until nothing
// starts (an environment string of 128 KiB or more makes every exec fail).
// On X11 the token is also the startup id of the window manager's launch
// feedback, which is ended at once: Qt's X11 plugin never reads a token
// handed over while it runs, and GNOME showed a busy pointer for 15 seconds
// after each entry of the tray item's menu.
namespace ActivationToken {

// The desktops' tokens are a few dozen characters; this leaves ample room.
inline constexpr qsizetype maxLength = 256;

// Whether `token` could be a desktop's: 1 to maxLength printable ASCII
// characters (space to tilde).
bool isPlausible(const QString& token);

// Puts a plausible token into XDG_ACTIVATION_TOKEN, ends its launch
// feedback on X11 and says true; anything else is ignored, leaving the
// environment as it was.
bool adopt(const QString& token);

}  // namespace ActivationToken

}  // namespace tokvane
