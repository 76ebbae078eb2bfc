#pragma once

class QWidget;

namespace tokvane {

// Tells the widget and every widget above it, up to its window, that their
// sizes may have changed, so a natural height read right after a change is
// already right (without waiting for the event loop's layout pass).
void relayoutFrom(QWidget* widget);

}  // namespace tokvane
