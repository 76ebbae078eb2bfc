/*
 * Opens the popover; if it is already shown, raises and focuses its window and has the model
 * refresh stale limits, as show() would.
 */
#include "Tokvane/App/OpenPopover.hpp"

#include <QWidget>

#include "Tokvane/Popover/PopoverController.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"

namespace tokvane {

void openPopover(PopoverController& popover, AppModel& model, const PopoverAnchor& anchor) {
  if (!popover.isShown()) {
    popover.show(anchor);  // asks for stale limits itself
    return;
  }
  QWidget* window = popover.window();
  window->raise();
  window->activateWindow();
  model.refreshLimitsIfStale();
}

}  // namespace tokvane
