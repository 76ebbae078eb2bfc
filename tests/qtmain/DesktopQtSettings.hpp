#pragma once

#include <cstdlib>

namespace tokvane::testing {

// Qt settings a desktop session may export, each of which changes how the
// interface looks or measures: the platform theme (gtk3 ends an offscreen
// program that has no display; xdgdesktopportal starts the portal), the
// style, the scale, the font DPI, the input method. The Qt suites and the
// screenshot tool drop them before the application is made, so they draw
// the same in a desktop's terminal as on a bare machine.
inline constexpr const char* desktopQtSettings[] = {
    "QT_QPA_PLATFORMTHEME",
    "QT_STYLE_OVERRIDE",
    "QT_SCALE_FACTOR",
    "QT_SCREEN_SCALE_FACTORS",
    "QT_ENABLE_HIGHDPI_SCALING",
    "QT_SCALE_FACTOR_ROUNDING_POLICY",
    "QT_FONT_DPI",
    "QT_USE_PHYSICAL_DPI",
    "QT_IM_MODULE",
};

inline void dropDesktopQtSettings() {
  for (const char* name : desktopQtSettings) unsetenv(name);
}

}  // namespace tokvane::testing
