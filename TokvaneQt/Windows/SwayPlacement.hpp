#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <chrono>
#include <cstdint>
#include <optional>

namespace tokvane {

// Placing a window at the pointer on an X display that sway's XWayland
// serves, through sway's IPC ($SWAYSOCK).
//
// XWayland learns the pointer's place only while the pointer is over one of
// its own windows: over a Wayland surface (Waybar, where the tray item is)
// XQueryPointer and QCursor::pos() give the last place the pointer crossed
// an X window, and a bar's `Activate(x, y)` gives the click's place inside
// the bar's own widget. So `locate` maps a see-through window over the whole
// X screen and asks sway to move the cursor by nothing: the pointer now
// enters an X window, and XWayland reads where it is. It also asks sway for
// the output under the pointer and the part of it the bars leave free,
// which XWayland does not publish.
//
// sway centres a floating X window whatever place it asks for, at its
// mapping and at every resize; `moveWindow` asks sway to put it where it
// asked.
struct SwayPlacement {
  QPoint pointer;
  // The output under the pointer and its area less the bars' exclusive
  // zones, in X coordinates (sway's layout).
  QRect output;
  QRect usable;

  bool operator==(const SwayPlacement&) const = default;

  // Whether the program runs on X11 under sway.
  static bool available();

  // None off sway, or when sway or the X server do not answer; waits at
  // most `timeout` for the pointer.
  static std::optional<SwayPlacement> locate(std::chrono::milliseconds timeout = std::chrono::milliseconds(250));

  // Asks sway to put the X window's top-left corner at `origin`; false off
  // sway or while sway does not know the window yet (not mapped).
  static bool moveWindow(uint32_t window, QPoint origin);

  // One message of sway's IPC: "i3-ipc", the payload's length and the
  // message type (native byte order), then the payload.
  static QByteArray ipcMessage(uint32_t type, const QByteArray& payload);
  // The output containing `pointer` and the usable area of its visible
  // workspace, from the answers to GET_OUTPUTS and GET_WORKSPACES; none
  // when the answers cannot be read or no active output contains it.
  static std::optional<SwayPlacement> outputAt(QPoint pointer, const QByteArray& outputs, const QByteArray& workspaces);
  // Whether the answer to RUN_COMMAND says every command succeeded.
  static bool commandSucceeded(const QByteArray& answer);
};

}  // namespace tokvane
