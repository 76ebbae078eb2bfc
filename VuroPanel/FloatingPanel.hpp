#pragma once

#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QKeyEvent;

namespace vuro {

// A borderless panel floating above other programs' windows, on every
// workspace and out of the taskbar and pager, which the user can type into
// without leaving the program they were in.
//
// On X11 a window the window manager activates becomes _NET_ACTIVE_WINDOW:
// its program is then the one in front, which the panel must not become (a
// paste from it goes back to the program the user was in). So the panel is
// shown without activation and never takes the input focus from the window
// manager (its window refuses focus); instead it holds the keyboard with a
// grab while it is shown, which brings every key to it and leaves the
// active window as it was. While the keyboard is held the window manager
// cannot move the focus on a click (openbox does not), so the panel holds
// the pointer as well, as a popup menu does: a click outside it ends its
// key standing ("resigns") and is not passed on. It also resigns when
// another window becomes active some other way (a new window, a keyboard
// shortcut of the window manager).
class FloatingPanel : public QWidget {
  Q_OBJECT

 public:
  FloatingPanel(QSize size, bool resizable);
  ~FloatingPanel() override;

  // Sees every key press meant for the panel or its views first; true means
  // handled, and the views never see it.
  std::function<bool(QKeyEvent*)> keyHandler;
  // Runs when the panel has lost its key standing.
  std::function<void()> onResignKey;

  // Whether the panel holds the keyboard now.
  bool isKey() const { return key_; }
  // Whether a view of the panel holds text still being composed by an input
  // method.
  bool hasMarkedText() const { return markedText_; }

  // Shows the panel and takes the keyboard, leaving the active window alone.
  void makeKeyAndOrderFront();
  // Hides the panel and gives the keyboard back.
  void orderOut();

 signals:
  // The panel was moved while shown (by the user, the window manager or a
  // program), and the end of a resize (no resize event for a short while).
  void moved();
  void resizeEnded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void releaseGrabs();
  void watchKeyStanding();
  void resignKey();
  bool owns(QObject* object) const;

  bool resizable_;
  bool key_ = false;
  bool grabbed_ = false;
  bool markedText_ = false;
  std::optional<uint32_t> activeAtShow_;
  QTimer standing_;
  QTimer resizeSettled_;
};

}  // namespace vuro
