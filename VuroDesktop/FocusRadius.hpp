#pragma once

namespace vuro {

// How a control tells the style the corner radius of its face, so the
// focus ring the style draws follows that face: the programs' controls and
// the kit's name it through the same widget property.
namespace FocusRadius {

// The widget property (a real number, in pixels; the style picks one when
// it is not set).
inline constexpr const char* property = "focusRingRadius";

}  // namespace FocusRadius

}  // namespace vuro
