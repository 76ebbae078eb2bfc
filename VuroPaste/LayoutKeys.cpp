#include "VuroPaste/LayoutKeys.hpp"

#include "VuroHotkey/KeyPositions.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"

namespace vuro::LayoutKeys {

std::optional<quint8> vKey() {
  const std::optional<quint16> position = KeyboardLayout::keyCode(QStringLiteral("v"));
  if (!position) return std::nullopt;
  return KeyPositions::xKeyCode(*position);
}

}  // namespace vuro::LayoutKeys
