/*
 * Turns reported content heights into a window height: report filters new heights, setScreen sets
 * the cap from a screen, and target rounds up and caps. fixedPopoverHeight runs the same steps on
 * a fresh instance with the tallest finite tab.
 */
#include "Tokvane/Popover/PopoverHeight.hpp"

#include <algorithm>
#include <cmath>

namespace tokvane {

bool PopoverHeight::report(double height) {
  // NaN fails the first test and infinity the second, so neither is taken.
  if (!(height > 0) || !std::isfinite(height)) return false;
  if (std::abs(height - contentHeight_) < minimumChange) return false;
  contentHeight_ = height;
  return true;
}

void PopoverHeight::setScreen(std::optional<double> visibleHeight) {
  if (visibleHeight && *visibleHeight > 0) maxHeight_ = std::floor(screenShare * *visibleHeight);
}

std::optional<int> PopoverHeight::target() const {
  if (contentHeight_ <= 0) return std::nullopt;
  // For example, content 250.2 under the first cap of 600 gives 251; content 900 on a visible
  // height of 1000 gives the cap, 800.
  return static_cast<int>(std::min(maxHeight_, std::ceil(contentHeight_)));
}

std::optional<int> fixedPopoverHeight(std::span<const double> tabHeights, std::optional<double> visibleHeight) {
  PopoverHeight height;
  height.setScreen(visibleHeight);
  double tallest = 0;
  for (const double tab : tabHeights) {
    if (std::isfinite(tab)) tallest = std::max(tallest, tab);
  }
  height.report(tallest);
  return height.target();
}

}  // namespace tokvane
