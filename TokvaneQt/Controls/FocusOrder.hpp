#pragma once

#include <vector>

class QWidget;

namespace tokvane {

// The order Tab goes through a window: the order it is read in, top to
// bottom and leading to trailing, whatever order its widgets were made in
// (Qt's own chain follows creation, so a part built later, such as a tab's
// content or a card for a provider that just appeared, would come last).
namespace FocusOrder {

// The widgets under `root` (not `root` itself) that Tab stops at, in
// reading order: a widget's children in the order of its layout (a box
// layout holds them top to bottom or leading to trailing), then those no
// layout holds, in the order they were made; each child's own stops
// follow it. Widgets in windows of their own are left out; hidden and
// disabled ones are kept in their place, for when they show.
std::vector<QWidget*> readingOrder(QWidget& root);

// Chains `root`'s stops in reading order: Tab reaches them one after the
// other, from where the first one stood in the window's chain.
void follow(QWidget& root);

}  // namespace FocusOrder

}  // namespace tokvane
