/*
 * Finds the pointer under sway's XWayland and moves X11 windows through sway's IPC socket, whose
 * path is in SWAYSOCK. SwayIpc frames requests with ipcMessage and reads each answer under one
 * deadline. `locate` maps a full-screen see-through window on a private X connection and asks sway
 * to nudge the cursor until motion shows over that window. It then reads the pointer and matches
 * it against sway's outputs and workspaces with outputAt. `moveWindow` sends one absolute move
 * command by X window id.
 */
#include "TokvaneQt/Windows/SwayPlacement.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "VuroDesktop/X11.hpp"

namespace tokvane {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t runCommand = 0;
constexpr uint32_t getWorkspaces = 1;
constexpr uint32_t getOutputs = 3;
constexpr char ipcMagic[] = "i3-ipc";
constexpr size_t ipcMagicLength = sizeof ipcMagic - 1;
// The header is the six magic bytes followed by the payload length and the message type, each a
// 32-bit host-order integer: 14 bytes in all.
constexpr size_t ipcHeaderLength = ipcMagicLength + 8;
// How often the cursor is nudged while the see-through window waits for
// the compositor to map it.
constexpr std::chrono::milliseconds nudgeInterval(40);

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Clamped at 0 so a passed deadline makes poll return at once; a negative timeout would make
  // poll wait forever.
  return left > 0 ? static_cast<int>(left) : 0;
}

bool waitFor(int fd, short events, Clock::time_point deadline) {
  pollfd p{fd, events, 0};
  // True only when the single fd reports a requested event. A timeout (0), an error (-1), or a
  // hang-up without that event all give false.
  return ::poll(&p, 1, remainingMs(deadline)) == 1 && (p.revents & events) != 0;
}

// A connection to sway's IPC socket, closed with the object.
class SwayIpc {
 public:
  explicit SwayIpc(const QByteArray& path) {
    sockaddr_un address{};
    // The path must leave room for a terminating NUL in sun_path; a path that is too long, or
    // empty, leaves fd_ at -1.
    if (path.isEmpty() || static_cast<size_t>(path.size()) >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    // SOCK_CLOEXEC keeps the socket from being inherited by programs started later.
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~SwayIpc() {
    if (fd_ >= 0) ::close(fd_);
  }
  SwayIpc(const SwayIpc&) = delete;
  SwayIpc& operator=(const SwayIpc&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // The answer's payload; none on any failure or past the deadline.
  std::optional<QByteArray> ask(uint32_t type, const QByteArray& payload, Clock::time_point deadline) {
    if (fd_ < 0) return std::nullopt;
    const QByteArray message = SwayPlacement::ipcMessage(type, payload);
    qsizetype sent = 0;
    // Loops because send may write only part of the message; each round waits for writability
    // within the same deadline.
    while (sent < message.size()) {
      if (!waitFor(fd_, POLLOUT, deadline)) return std::nullopt;
      const ssize_t n =
          ::send(fd_, message.constData() + sent, static_cast<size_t>(message.size() - sent), MSG_NOSIGNAL);
      if (n <= 0) return std::nullopt;
      sent += n;
    }
    const std::optional<QByteArray> header = read(ipcHeaderLength, deadline);
    if (!header || std::memcmp(header->constData(), ipcMagic, ipcMagicLength) != 0) return std::nullopt;
    uint32_t length = 0;
    // Reads the length from bytes 6 to 9 in host order, the same order ipcMessage writes.
    std::memcpy(&length, header->constData() + ipcMagicLength, sizeof length);
    // A zero length reads nothing and returns an empty payload.
    return read(length, deadline);
  }

 private:
  std::optional<QByteArray> read(size_t length, Clock::time_point deadline) {
    QByteArray data(static_cast<qsizetype>(length), '\0');
    size_t got = 0;
    while (got < length) {
      if (!waitFor(fd_, POLLIN, deadline)) return std::nullopt;
      const ssize_t n = ::recv(fd_, data.data() + got, length - got, 0);
      // recv returning 0 means the peer closed before the whole length arrived.
      if (n <= 0) return std::nullopt;
      got += static_cast<size_t>(n);
    }
    return data;
  }

  int fd_ = -1;
};

QRect rectOf(const QJsonObject& object) {
  const QJsonObject r = object.value(QStringLiteral("rect")).toObject();
  // Missing keys read as 0, so an object without "rect" yields an empty rectangle.
  return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
               r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

// A window over the whole X screen that shows nothing (every pixel fully
// transparent) and tells of the pointer entering and moving over it, on a
// connection of its own, so its events never reach Qt's. Gone with the
// object.
class SeeThroughWindow {
 public:
  SeeThroughWindow() {
    connection_ = xcb_connect(nullptr, nullptr);
    // Every early return leaves window_ at 0, which isShown reports.
    if (xcb_connection_has_error(connection_) != 0) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    if (screen == nullptr) return;
    root_ = screen->root;
    xcb_visualid_t visual = 0;
    // Takes the first visual of any depth-32 entry. A window whose depth differs from its parent's
    // needs an explicit colormap and border pixel, hence those attributes below.
    for (auto depth = xcb_screen_allowed_depths_iterator(screen); depth.rem != 0 && visual == 0;
         xcb_depth_next(&depth)) {
      if (depth.data->depth == 32 && depth.data->visuals_len > 0)
        visual = xcb_depth_visuals_iterator(depth.data).data->visual_id;
    }
    if (visual == 0) return;
    const xcb_colormap_t colormap = xcb_generate_id(connection_);
    xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, root_, visual);
    window_ = xcb_generate_id(connection_);
    // Values follow the order of the mask bits: back pixel 0, border pixel 0, override-redirect
    // on, the event mask, then the colormap.
    const uint32_t values[] = {0, 0, 1, XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_POINTER_MOTION, colormap};
    xcb_create_window(
        connection_, 32, window_, root_, 0, 0, screen->width_in_pixels, screen->height_in_pixels, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
        values);
    xcb_free_colormap(connection_, colormap);
    // A window type sway gives no keyboard focus to: focusing it, and
    // giving the focus back when it goes, would take the focus from the
    // popover that opens right after.
    const xcb_atom_t type = vuro::X11::atom(connection_, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dnd = vuro::X11::atom(connection_, "_NET_WM_WINDOW_TYPE_DND");
    if (type != XCB_ATOM_NONE && dnd != XCB_ATOM_NONE)
      xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, type, XCB_ATOM_ATOM, 32, 1, &dnd);
    // Mapping only makes the request; sway maps the window on its own time, which is why locate
    // nudges until motion arrives.
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
  }
  ~SeeThroughWindow() {
    if (window_ != 0) xcb_destroy_window(connection_, window_);
    // Also run after a failed connect, because xcb_connect returns a connection object in an error
    // state that still needs releasing.
    xcb_disconnect(connection_);
  }
  SeeThroughWindow(const SeeThroughWindow&) = delete;
  SeeThroughWindow& operator=(const SeeThroughWindow&) = delete;

  bool isShown() const { return window_ != 0; }

  // True once the pointer moved over the window, or false at `until`.
  bool waitForMotion(Clock::time_point until) {
    while (true) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // Masking off the high bit, which marks sent events, matches motion events whether sent or
        // real.
        const bool moved = (event->response_type & 0x7f) == XCB_MOTION_NOTIFY;
        std::free(event);
        if (moved) return true;
      }
      // Drains the queued events first, then blocks on the connection's fd until more data arrives
      // or `until` passes; the next round's poll reads what came.
      if (xcb_connection_has_error(connection_) != 0 || !waitFor(xcb_get_file_descriptor(connection_), POLLIN, until))
        return false;
    }
  }

  std::optional<QPoint> pointer() {
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    if (reply == nullptr) return std::nullopt;
    const QPoint at(reply->root_x, reply->root_y);
    const bool sameScreen = reply->same_screen != 0;
    std::free(reply);
    // On another screen the coordinates do not belong to this root, so the position counts as
    // unknown.
    if (!sameScreen) return std::nullopt;
    return at;
  }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
};

}  // namespace

QByteArray SwayPlacement::ipcMessage(uint32_t type, const QByteArray& payload) {
  // Example: type 0 with payload "abc" gives "i3-ipc", then 3 and 0 as 4-byte integers, then
  // "abc": 17 bytes.
  QByteArray message(ipcMagic, static_cast<qsizetype>(ipcMagicLength));
  const auto length = static_cast<uint32_t>(payload.size());
  message.append(reinterpret_cast<const char*>(&length), sizeof length);
  message.append(reinterpret_cast<const char*>(&type), sizeof type);
  message.append(payload);
  return message;
}

std::optional<SwayPlacement> SwayPlacement::outputAt(QPoint pointer, const QByteArray& outputs,
                                                     const QByteArray& workspaces) {
  const QJsonDocument outputList = QJsonDocument::fromJson(outputs);
  const QJsonDocument workspaceList = QJsonDocument::fromJson(workspaces);
  if (!outputList.isArray() || !workspaceList.isArray()) return std::nullopt;
  // Takes the first active output whose non-empty rectangle contains the pointer; later outputs
  // are not looked at.
  for (const QJsonValue value : outputList.array()) {
    const QJsonObject output = value.toObject();
    if (!output.value(QStringLiteral("active")).toBool()) continue;
    const QRect area = rectOf(output);
    if (area.isEmpty() || !area.contains(pointer)) continue;
    // Usable space starts as the whole output.
    SwayPlacement found{pointer, area, area};
    const QString name = output.value(QStringLiteral("name")).toString();
    for (const QJsonValue w : workspaceList.array()) {
      const QJsonObject workspace = w.toObject();
      if (workspace.value(QStringLiteral("output")).toString() != name ||
          !workspace.value(QStringLiteral("visible")).toBool())
        continue;
      // Only the first visible workspace on that output counts: `break` runs even when its
      // rectangle misses the output, leaving usable as the whole output.
      const QRect usable = rectOf(workspace).intersected(area);
      if (!usable.isEmpty()) found.usable = usable;
      break;
    }
    return found;
  }
  return std::nullopt;
}

bool SwayPlacement::commandSucceeded(const QByteArray& answer) {
  const QJsonDocument results = QJsonDocument::fromJson(answer);
  // An empty result list is a failure, and so is any single command result that lacks success.
  if (!results.isArray() || results.array().isEmpty()) return false;
  for (const QJsonValue result : results.array()) {
    if (!result.toObject().value(QStringLiteral("success")).toBool()) return false;
  }
  return true;
}

// Needs both Qt's X11 connection and a non-empty SWAYSOCK; it does not check that the socket
// answers.
bool SwayPlacement::available() { return vuro::X11::connection() != nullptr && !qgetenv("SWAYSOCK").isEmpty(); }

bool SwayPlacement::moveWindow(uint32_t window, QPoint origin) {
  if (!available()) return false;
  SwayIpc ipc(qgetenv("SWAYSOCK"));
  // Window 42 at (100, 50) gives "[id=42] move absolute position 100 50".
  const QByteArray command =
      QStringLiteral("[id=%1] move absolute position %2 %3").arg(window).arg(origin.x()).arg(origin.y()).toLatin1();
  // One 250 ms deadline covers sending the command and reading its answer; a socket that failed to
  // open makes ask give none at once.
  const std::optional<QByteArray> answer = ipc.ask(runCommand, command, Clock::now() + std::chrono::milliseconds(250));
  return answer && commandSucceeded(*answer);
}

std::optional<SwayPlacement> SwayPlacement::locate(std::chrono::milliseconds timeout) {
  if (!available()) return std::nullopt;
  SwayIpc ipc(qgetenv("SWAYSOCK"));
  // Checked before mapping the window, so a dead socket never shows it.
  if (!ipc.isOpen()) return std::nullopt;
  const Clock::time_point deadline = Clock::now() + timeout;
  std::optional<QPoint> pointer;
  {
    SeeThroughWindow window;
    // With no X connection or no depth-32 visual there is no window and no position.
    if (!window.isShown()) return std::nullopt;
    // Nudged until sway has mapped the window and the pointer moves over
    // it. A pointer that never moves was where XWayland thought it was.
    const QByteArray nudge("seat - cursor move 0 0");
    bool moved = false;
    // Each round sends the zero move, then waits up to nudgeInterval, or less near the deadline,
    // for motion over the window. A failed IPC request ends the loop early.
    while (!moved && Clock::now() < deadline) {
      if (!ipc.ask(runCommand, nudge, deadline)) break;
      moved = window.waitForMotion(std::min(deadline, Clock::now() + nudgeInterval));
    }
    // Read whether or not motion arrived, while the window still exists on this connection.
    pointer = window.pointer();
  }
  if (!pointer) return std::nullopt;
  // The answers are read after the window is gone, with time of their own.
  const Clock::time_point answerBy = Clock::now() + timeout;
  const std::optional<QByteArray> outputs = ipc.ask(getOutputs, {}, answerBy);
  const std::optional<QByteArray> workspaces = ipc.ask(getWorkspaces, {}, answerBy);
  if (!outputs || !workspaces) return std::nullopt;
  // The pointer is in root coordinates and is compared with sway's output rectangles.
  return outputAt(*pointer, *outputs, *workspaces);
}

}  // namespace tokvane
