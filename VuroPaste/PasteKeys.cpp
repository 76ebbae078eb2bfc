#include "VuroPaste/PasteKeys.hpp"

namespace vuro::PasteKeys {

quint8 vKeyCode(std::optional<quint8> layoutKey) { return layoutKey.value_or(fallbackVKey); }

std::vector<KeyEvent> pasteEvents(std::optional<quint8> control, std::optional<quint8> v) {
  if (!control || !v || *control == 0 || *v == 0) return {};
  return {{*control, true}, {*v, true}, {*v, false}, {*control, false}};
}

bool anyHeld(const std::array<uint8_t, 32>& keyMap, const std::vector<uint8_t>& modifierKeys) {
  for (const uint8_t code : modifierKeys) {
    if (code == 0) continue;
    if ((keyMap[code / 8] >> (code % 8)) & 1) return true;
  }
  return false;
}

}  // namespace vuro::PasteKeys
