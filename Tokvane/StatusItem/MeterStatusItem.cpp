/*
 * Connects a tray backend to the app. The backend's clicks, scrolls and host changes arrive as
 * signals handled here, and titles go out through presentStatus to the backend's show. A title is
 * drawn only when it differs from the last one, and each real draw increments drawCount_. The
 * constructor applies StatusTitle::initial() at once, so current_ holds a title from then on.
 * anchor combines the backend's geometry or the last click point, the pointer and a screen to
 * place the popover.
 */
#include "Tokvane/StatusItem/MeterStatusItem.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "Tokvane/StatusItem/StatusNotifierItem.hpp"
#include "Tokvane/StatusItem/SystemTrayItem.hpp"
#include "VuroDesktop/X11.hpp"

namespace tokvane {

bool pointerIsKnown(const QString& platformName, bool xwayland) {
  // Elsewhere than X11 the pointer reads 0,0.
  return platformName == QLatin1String("xcb") && !xwayland;
}

MeterStatusItem::MeterStatusItem(AppModel& model, Preferences& preferences, ClickHandler onClick, MenuBuilder menu,
                                 std::unique_ptr<StatusItemBackend> backend)
    : model_(model), preferences_(preferences), onClick_(std::move(onClick)), backend_(std::move(backend)) {
  backend_->setMenuBuilder(std::move(menu));
  connect(backend_.get(), &StatusItemBackend::activated, this, [this](std::optional<QPoint> point) {
    // Kept so that anchor can fall back to this point when the backend reports no geometry.
    if (point) lastClick_ = *point;
    if (onClick_) onClick_();
  });
  connect(backend_.get(), &StatusItemBackend::scrolled, this,
          [this](double deltaY, double deltaX) { scroll(deltaY, deltaX); });
  // A host that shows labels gets the glyph, one that does not the chip.
  connect(backend_.get(), &StatusItemBackend::hostChanged, this, [this] {
    // draw dereferences current_, so nothing is redrawn while no title has been applied.
    if (current_) draw();
  });
  apply(StatusTitle::initial());
}

MeterStatusItem::~MeterStatusItem() = default;

std::unique_ptr<StatusItemBackend> MeterStatusItem::makeBackend() {
  if (!StatusNotifierItem::watcherPresent() && SystemTrayItem::trayAvailable())
    return std::make_unique<SystemTrayItem>();
  return std::make_unique<StatusNotifierItem>();
}

void MeterStatusItem::apply(const StatusTitle& title) {
  if (current_ && *current_ == title) return;
  current_ = title;
  draw();
}

void MeterStatusItem::draw() {
  backend_->show(presentStatus(*current_, backend_->hostShowsLabel()));
  ++drawCount_;
}

PopoverAnchor MeterStatusItem::anchor(bool openedAtItem) const {
  PopoverAnchor anchor;
  anchor.openedAtItem = openedAtItem;
  if (const auto geometry = backend_->geometry()) anchor.item = *geometry;
  else if (lastClick_) anchor.item = QRect(*lastClick_, QSize(1, 1));
  if (pointerIsKnown(QGuiApplication::platformName(), vuro::X11::isXWayland())) anchor.cursor = QCursor::pos();
  QScreen* screen = nullptr;
  if (anchor.item) screen = QGuiApplication::screenAt(anchor.item->center());
  // The pointer chooses the screen only when the user opened at the item, since otherwise it need
  // not be near it. The primary screen is the last resort and may still be null.
  if (!screen && anchor.cursor && openedAtItem) screen = QGuiApplication::screenAt(*anchor.cursor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    anchor.screen = screen->geometry();
    anchor.available = screen->availableGeometry();
  }
  return anchor;
}

void MeterStatusItem::scroll(double deltaY, double deltaX, bool precise, bool gestureBegan,
                             ScrollStepper::Clock::time_point now) {
  // Stepping happens only in provider style, and needs at least two present providers to move
  // between.
  if (preferences_.menuBarStyle() != MenuBarStyle::provider) return;
  const std::vector<ProviderID> present = model_.present();
  if (present.size() < 2) return;
  const int step = stepper_.feed(deltaY, deltaX, precise, gestureBegan, now);
  if (step == 0) return;
  preferences_.setPinnedProvider(steppedProvider(present, preferences_.pinnedProvider(), step));
}

}  // namespace tokvane
