#pragma once

#include <optional>

namespace vuro {

// Whether the kit's windows animate (the onboarding's slide, a surface's
// fade): not on the offscreen platform, unless forced. Without motion a
// change jumps to its end.
namespace Motion {

bool enabled();
// Forces motion on or off (tests, the screenshot tool); nullopt follows the
// platform again.
void setForced(std::optional<bool> on);

}  // namespace Motion

}  // namespace vuro
