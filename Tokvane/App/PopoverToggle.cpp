/*
 * Maps a status-item click to close, show or nothing, applying the repeat guard while the popover
 * is shown and the reopen guard after it closed.
 */
#include "Tokvane/App/PopoverToggle.hpp"

namespace tokvane {

PopoverToggle popoverToggle(bool isShown, std::optional<std::chrono::steady_clock::time_point> closedAt,
                            std::chrono::steady_clock::time_point now,
                            std::optional<std::chrono::steady_clock::time_point> shownAt) {
  if (isShown) return shownAt && now - *shownAt < repeatGuard ? PopoverToggle::nothing : PopoverToggle::close;
  // Exactly 300 ms after a close still gives nothing; 301 ms shows.
  if (closedAt && !(now - *closedAt > reopenGuard)) return PopoverToggle::nothing;
  return PopoverToggle::show;
}

}  // namespace tokvane
