#pragma once

#include <optional>

namespace vuro {

// The one switch of motion, for the programs and the kit alike (the
// onboarding's slide, a surface's fade, the popover's transitions): changes
// animate, except on the offscreen platform, unless forced. Without motion a
// change jumps to its end.
namespace Motion {

bool enabled();
// Forces motion on or off (tests, the screenshot tool); nullopt follows the
// platform again.
void setForced(std::optional<bool> on);

}  // namespace Motion

}  // namespace vuro
