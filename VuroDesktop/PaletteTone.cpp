/*
 * A palette counts as dark when its Window colour's lightness is below 128 on a 0–255 scale.
 */
#include "VuroDesktop/PaletteTone.hpp"

namespace vuro::PaletteTone {

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

}  // namespace vuro::PaletteTone
