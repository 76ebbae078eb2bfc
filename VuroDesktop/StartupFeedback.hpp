#pragma once

#include <QByteArray>

#include <array>
#include <vector>

// The launch feedback of X11 window managers (freedesktop startup
// notification): when a launcher, a tray host or a notification server
// hands the program a startup id with the user's request, the window
// manager shows a busy pointer for that id until the program says it is
// done, or for its whole timeout (mutter: 15 seconds) when it never does.
namespace vuro::StartupFeedback {

// Tells the window manager that the launch of `id` is done: the busy
// pointer goes. Does nothing off X11; a window manager that knows no such
// id ignores it.
void end(const QByteArray& id);

// The protocol's message that does it: "remove: ID=<id>", with a space, a
// double quote or a backslash in `id` escaped by a backslash.
QByteArray removeMessage(const QByteArray& id);

// A message as the client messages carry it: with its terminating NUL, in
// pieces of 20 bytes, the last one filled up with NULs. The first goes as
// _NET_STARTUP_INFO_BEGIN, the rest as _NET_STARTUP_INFO.
using Piece = std::array<char, 20>;
std::vector<Piece> pieces(const QByteArray& message);

}  // namespace vuro::StartupFeedback
