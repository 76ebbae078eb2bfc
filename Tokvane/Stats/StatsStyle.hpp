#pragma once

class QWidget;

namespace tokvane {

// What the summary views share of their layout.
namespace StatsStyle {

// Tells the widget and every widget above it that their sizes may have
// changed, so the natural height of the tab is right at once (without
// waiting for the event loop's layout pass).
void relayoutFrom(QWidget* widget);

}  // namespace StatsStyle

}  // namespace tokvane
