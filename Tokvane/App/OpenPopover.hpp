#pragma once

#include "Tokvane/Popover/PopoverAnchor.hpp"

namespace tokvane {

class AppModel;
class PopoverController;

// What a request to open the popover does (the widgets' address, a second
// launch, the menu's entry, a launch without a tray): shows it under the
// item, even when it is shown already. A shown popover is brought to the
// front and, as an opening does, asks the model again for the limits that
// went stale since, so the numbers the user came for are not old ones.
void openPopover(PopoverController& popover, AppModel& model, const PopoverAnchor& anchor);

}  // namespace tokvane
