/*
 * Puts the status item on a QSystemTrayIcon. A click emits activated with the icon's centre when
 * known, and a context request pops up a newly built menu at the cursor. show re-renders the
 * pixmaps only when the picture changes.
 */
#include "Tokvane/StatusItem/SystemTrayItem.hpp"

#include <QCursor>
#include <QIcon>
#include <QPixmap>

namespace tokvane {

SystemTrayItem::SystemTrayItem(QObject* parent) : StatusItemBackend(parent) {
  connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
      case QSystemTrayIcon::Trigger:
        // An empty rectangle from the tray means no position, so activated carries none.
        Q_EMIT activated(geometry() ? std::optional<QPoint>(geometry()->center()) : std::nullopt);
        break;
      case QSystemTrayIcon::Context: showMenu(); break;
      default: break;
    }
  });
}

SystemTrayItem::~SystemTrayItem() = default;

std::optional<QRect> SystemTrayItem::geometry() const {
  const QRect rect = icon_.geometry();
  if (rect.isEmpty()) return std::nullopt;
  return rect;
}

void SystemTrayItem::show(const StatusPresentation& presentation) {
  // An identical presentation returns before icon_.show() as well.
  if (shown_ && *shown_ == presentation) return;
  if (!shown_ || shown_->icon != presentation.icon) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64})
      icon.addPixmap(QPixmap::fromImage(StatusIconArt::render(presentation.icon, size)));
    icon_.setIcon(icon);
  }
  // The label and accessible description never reach the tray icon; a change in them only updates
  // shown_.
  if (!shown_ || shown_->tooltip != presentation.tooltip) icon_.setToolTip(presentation.tooltip);
  shown_ = presentation;
  icon_.show();
}

void SystemTrayItem::showMenu() {
  // Built for this opening only; the previous one goes with it.
  menu_ = builder_ ? builder_() : nullptr;
  if (!menu_) return;
  const QPoint at = QCursor::pos();
  menu_->popup(at);
  Q_EMIT menuRequested(at);
}

}  // namespace tokvane
