#pragma once

#include <QPalette>

namespace vuro {

// Whether a palette is a light or a dark one, the one test the programs' and
// the kit's colours follow.
namespace PaletteTone {

// Whether the palette is a dark one (its window colour is dark).
bool isDark(const QPalette& palette);

}  // namespace PaletteTone

}  // namespace vuro
