#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>

class QWidget;
class QWindow;

namespace tokvane {

// Sees the clicks outside the popover window on X11. A grab alone does not
// always see them: the X server refuses it while the window manager has not
// mapped the window yet, or while a panel still holds the pointer from its
// own click, and under XWayland a click on a Wayland window (the panel,
// another program) never reaches the X server. While running it
// - holds the pointer for the window: asks for it until the server says it
//   is ours, and again whenever no button is down (a grab of ours can be
//   released by others), so a click anywhere reaches the window (and gives
//   it back when it stops),
// - watches the X input focus: when it moves from the popover to any other
//   window (another program's, another of ours such as the settings, or
//   none) and stays there, the user went elsewhere and `outside` fires. A
//   focus that only passes by (mutter hands it through a window of its own
//   on its way to the popover) is not: the focus must still be away from
//   the popover `focusSettle` after it was first seen away, and
// - watches our own other windows: the grab leaves their presses to them,
//   so a press in one (the settings window, the tray icon) is a click
//   outside too, and Escape pressed in any window of ours closes the
//   popover as it does in the popover itself.
// The popover's own windows (menus and dialogs opened from it, tooltips)
// are inside. Does nothing off X11.
class OutsideClickWatch final : public QObject {
  Q_OBJECT

 public:
  explicit OutsideClickWatch(QWidget& popup, QObject* parent = nullptr);
  ~OutsideClickWatch() override;

  void start();
  void stop();
  bool isRunning() const { return timer_.isActive(); }
  // Whether the focus was last seen away from the popover, where it has
  // not yet stayed for focusSettle.
  bool focusIsAway() const { return awaySince_.has_value(); }

  // How long the focus must stay away from the popover before it counts.
  static constexpr std::chrono::milliseconds focusSettle{200};

  // The X window with the input focus; none off X11.
  static std::optional<uint32_t> inputFocus();

 signals:
  void outside();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void check();
  void grab();
  // Whether `window` is the popover or one of its own windows.
  bool isInside(const QWindow* window) const;
  bool isInside(uint32_t window) const;

  QPointer<QWidget> popup_;
  QTimer timer_;
  bool grabbed_ = false;
  // The focus as the popover opened, then its last place inside the
  // popover (seen by a check, or told by Qt): the focus staying there, or
  // going back there, is no move.
  std::optional<uint32_t> focus_;
  // Since when the focus is seen away from the popover, if it is.
  std::optional<std::chrono::steady_clock::time_point> awaySince_;
};

}  // namespace tokvane
