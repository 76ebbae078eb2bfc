#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

#include "Tokvane/Popover/PopoverAnchor.hpp"
#include "Tokvane/Popover/PopoverHeight.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"

class QWidget;

namespace tokvane {

class AppModel;
class OutsideClickWatch;
class Preferences;
class PopoverRoot;
class PopoverTransition;
class PopoverWindow;

// Owns the popover window: built once, shown under the status item, sized
// to the height its content reports (at most 80 % of the visible height of
// the item's screen), closed by a click outside it, by Escape or when the
// program loses focus. Each opening asks the model to refresh limits that
// went stale.
//
// On X11 the window is a frameless window the window manager leaves alone
// (not a popup, which Qt keeps out of the accessibility tree), placed by
// popoverOrigin in the work area, or in the screen less the panels' struts
// where the window manager publishes no work area. Under sway's XWayland,
// where the X server knows neither the pointer over the bar nor the bars,
// sway tells both and is asked to keep the window where it was put
// (SwayPlacement). OutsideClickWatch takes
// the pointer grab, so any click outside reaches the window and closes it
// (a click in another window of ours, such as the settings, too); where the
// grab cannot see an outside click (it failed, or XWayland), the focus
// moving elsewhere and staying there closes it. On native Wayland it is a
// frameless tool window of fixed size (so a tiling compositor floats it)
// that the compositor places, closed when it loses activation or on Escape.
// There it keeps one size whichever tab shows, the tallest tab's (capped
// the same way, the middle scrolling), and changes size only while closed:
// a compositor keeps the top of a window that grows where it was, so a
// taller tab would put the footer below the screen.
class PopoverController final : public QObject {
  Q_OBJECT

 public:
  using Clock = std::chrono::steady_clock;

  PopoverController(AppModel& model, Preferences& preferences, std::function<void()> onSettings,
                    ProviderLocations locations = ProviderLocations::live(), QObject* parent = nullptr);
  ~PopoverController() override;

  // Whether it is open; no longer once a close began (the window may still
  // be fading out).
  bool isShown() const;
  // Sizes, places and shows the popover; does nothing while it is shown.
  void show(const PopoverAnchor& given);
  void close();
  // When the popover last closed (steady clock); none before the first
  // close. The status item's click uses it for its reopen guard.
  std::optional<Clock::time_point> closedAt() const { return closedAt_; }
  // When the popover last opened (steady clock), for the click's repeat guard.
  std::optional<Clock::time_point> shownAt() const { return shownAt_; }

  QWidget* window();
  PopoverRoot* root() const { return root_; }
  const PopoverHeight& height() const { return height_; }

 private:
  friend class PopoverWindow;
  void contentHeightChanged(double height);
  std::optional<int> targetHeight() const;
  void resizeTo(int height);
  void moveTo(QPoint origin);
  void placeOnSway();
  void setWindowSize(int height);
  void didClose();

  AppModel& model_;
  PopoverWindow* window_;
  PopoverRoot* root_;
  OutsideClickWatch* outsideWatch_ = nullptr;
  PopoverTransition* transition_ = nullptr;
  PopoverHeight height_;
  // The visible height of the screen of the last show, if any.
  std::optional<double> visibleHeight_;
  std::optional<PopoverAnchor> anchor_;
  std::optional<Clock::time_point> closedAt_;
  std::optional<Clock::time_point> shownAt_;
  // From a show until its close: the window fading out after a close, and
  // its hiding at the end of the fade, are not a second close.
  bool open_ = false;
  // Whether the window has been the active one since the last show. Only
  // then does the application going inactive mean the user went elsewhere:
  // before it, the deactivation may be one left over from the close before
  // (X11 reports it late), which would close the popover as it opens.
  bool activatedSinceShow_ = false;
  QMetaObject::Connection stateConnection_;
  bool wayland_ = false;
  // Under sway's XWayland: the place sway is asked to keep, and how many
  // more times it is asked.
  bool onSway_ = false;
  QPoint swayOrigin_;
  int swayAttemptsLeft_ = 0;
  QTimer swayPlacer_;
};

}  // namespace tokvane
