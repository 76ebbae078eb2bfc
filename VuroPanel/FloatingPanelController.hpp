#pragma once

#include <QObject>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "VuroPanel/FloatingPanel.hpp"

class QKeyEvent;
class QScreen;

namespace vuro {

struct PanelOptions {
  bool resizable = false;
  // The smallest content size.
  std::optional<QSize> minSize;
  // When set, the panel's frame is kept per screen under
  // "<frameAutosaveKey>.<screen name>@<width>x<height>".
  std::optional<QString> frameAutosaveKey;
};

// Owns a floating panel holding `content` on the kit's panel surface; shows
// it on the screen under the mouse pointer or next to an anchor, hides it
// when it loses key standing (if asked), and keeps its frame per screen.
//
// A frame is stored when the panel was moved or resized: on each move, at
// the end of a resize, and when it hides after either. A panel only shown
// and hidden again writes nothing, so a damaged entry, or a screen on which
// no stored frame fits, stays as it is until the user moves the panel.
class FloatingPanelController : public QObject {
  Q_OBJECT

 public:
  // `settings` holds the stored frames (the application's settings when
  // null). `cornerRadius` defaults to the surface's panel radius.
  FloatingPanelController(QSize size, std::optional<qreal> cornerRadius, PanelOptions options, QSettings* settings,
                          QWidget* content);
  FloatingPanelController(QSize size, std::optional<qreal> cornerRadius, QWidget* content);
  ~FloatingPanelController() override;

  FloatingPanel& panel() { return *panel_; }
  bool isVisible() const;

  // On the screen under the mouse pointer: the frame stored for that screen,
  // else the default placement.
  void show();
  // Below `anchor` (global coordinates), or above it where below does not
  // fit. Stored frames are not consulted.
  void showBelow(const QRect& anchor);
  void hide();
  void toggle();

  bool hasMarkedText() const { return panel_->hasMarkedText(); }

  // The window that was active when the panel was last shown, unless it was
  // one of this program's: the window a paste from the panel goes to.
  std::optional<uint32_t> previousWindow() const { return previousWindow_; }

  std::function<bool(QKeyEvent*)> keyHandler;
  std::function<void()> onWillShow;
  std::function<void()> onDidHide;
  bool hidesOnResignKey = true;

  // The transparent room around the surface for a drawn shadow.
  qreal shadowMargin() const { return shadowMargin_; }

 private:
  void rememberPreviousWindow();
  void saveFrame();
  void place(const QRect& frame);
  QSize minimumFrameSize() const;

  std::unique_ptr<FloatingPanel> panel_;
  PanelOptions options_;
  std::unique_ptr<QSettings> ownSettings_;
  QSettings* settings_;
  qreal shadowMargin_ = 0;
  std::optional<uint32_t> previousWindow_;
  // Where the panel was put at its last show, and whether it moved since.
  QRect placed_;
  bool placing_ = false;
  bool changed_ = false;
};

}  // namespace vuro
