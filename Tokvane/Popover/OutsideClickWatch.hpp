#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <optional>

class QWidget;

namespace tokvane {

// Sees the clicks outside the popover window on X11. A grab alone does not
// always see them: the X server refuses it while the window manager has not
// mapped the window yet, or while a panel still holds the pointer from its
// own click, and under XWayland a click on a Wayland window (the panel,
// another program) never reaches the X server. While running it
// - holds the pointer for the window: asks for it until the server says it
//   is ours, and again whenever no button is down (a grab of ours can be
//   released by others), so a click anywhere reaches the window (and gives
//   it back when it stops), and
// - watches the X input focus: when it moves to a window of another
//   program, or away to none, the user went elsewhere and `outside` fires.
// Does nothing off X11.
class OutsideClickWatch final : public QObject {
  Q_OBJECT

 public:
  explicit OutsideClickWatch(QWidget& popup, QObject* parent = nullptr);
  ~OutsideClickWatch() override;

  void start();
  void stop();
  bool isRunning() const { return timer_.isActive(); }

  // The X window with the input focus; none off X11.
  static std::optional<uint32_t> inputFocus();

 signals:
  void outside();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void check();
  void grab();

  QPointer<QWidget> popup_;
  QTimer timer_;
  bool grabbed_ = false;
  std::optional<uint32_t> focus_;
};

}  // namespace tokvane
