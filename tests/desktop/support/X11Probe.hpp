#pragma once

// What the X server and the window manager say, read on a connection of the
// test's own (not Qt's), so reading never takes events from Qt.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace tokvane::testing::X11Probe {

// The server's current time: the time of a property change on a window of
// the probe's own.
uint32_t serverTime();
// The window the window manager made active (_NET_ACTIVE_WINDOW), 0 if none.
uint32_t activeWindow();
// The user time a window carries, read where the window says it keeps it
// (_NET_WM_USER_TIME_WINDOW) or on the window itself; none when unset.
std::optional<uint32_t> userTime(uint32_t window);
// The window's title as the window manager reads it (_NET_WM_NAME).
QString windowName(uint32_t window);
// Whether a client of its own could take the pointer now: not while another
// client holds it with a grab.
bool pointerFree();

// Listens, from the moment it is made, for the startup-notification
// messages clients send to the root window (as window managers do), on a
// connection of its own.
class StartupMessages {
 public:
  StartupMessages();
  ~StartupMessages();
  StartupMessages(const StartupMessages&) = delete;
  StartupMessages& operator=(const StartupMessages&) = delete;

  // The messages received whole so far ("remove: ID=..."), waiting up to
  // `ms` for as many as `atLeast`.
  QStringList received(qsizetype atLeast, int ms = 2000);

 private:
  xcb_connection_t* c_;
  uint32_t begin_ = 0;
  uint32_t more_ = 0;
  // What came so far of each sender's message.
  std::map<uint32_t, std::string> partial_;
  QStringList whole_;
};

}  // namespace tokvane::testing::X11Probe
