#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <functional>

class QWidget;

namespace tokvane {

// How a popover window comes and goes: it fades in once shown, and fades
// out before it is hidden. Without motion both happen at once: the window
// is opaque when shown and hidden when closed. A window whose platform
// cannot change its opacity (Qt's Wayland plugin, which logs each attempt)
// never fades, and its opacity is never touched.
class PopoverTransition final : public QObject {
  Q_OBJECT

 public:
  static constexpr int appearMilliseconds = 200;
  static constexpr int closeMilliseconds = 150;

  explicit PopoverTransition(QWidget& window, bool fades = true);

  // Whether windows fade on the platform Qt runs on.
  static bool platformFades();

  // Call right after showing the window: it fades in from transparent.
  void appeared();
  // Fades the window out, then runs `hide`; a second call while fading
  // waits for the same end, and a hidden window has nothing to close.
  void close(std::function<void()> hide);
  bool isClosing() const { return closing_; }
  // Ends a fade under way at once (a close runs its `hide`).
  void finish();

 private:
  QWidget& window_;
  bool fades_;
  QPointer<QVariantAnimation> fade_;
  std::function<void()> hide_;
  bool closing_ = false;
};

}  // namespace tokvane
