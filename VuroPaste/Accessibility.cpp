#include "VuroPaste/Accessibility.hpp"

#include "VuroPaste/X11Desktop.hpp"

namespace vuro::Accessibility {

bool isTrusted() { return X11Desktop::hasXTest(); }

void request() {}

}  // namespace vuro::Accessibility
