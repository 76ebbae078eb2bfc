#pragma once

#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vuro {

// The paste keystroke as X key events, decided as plain values before any is
// sent.
namespace PasteKeys {

// The V key's position (X key code 55 on the evdev codes Xorg and Xwayland
// use): the key sent when the layout has no "v".
constexpr quint8 fallbackVKey = 55;
// The left Control key (X key code 37).
constexpr quint8 controlKey = 37;

// One synthetic key event: a press or a release of an X key code.
struct KeyEvent {
  quint8 keyCode = 0;
  bool press = false;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The key that types "v": the one the current layout names, else the V key's
// position.
quint8 vKeyCode(std::optional<quint8> layoutKey);

// Control down, V down, V up, Control up; or nothing at all when either key
// is missing, so no key is ever pressed without its release following.
std::vector<KeyEvent> pasteEvents(std::optional<quint8> control, std::optional<quint8> v);

// Whether any of `modifierKeys` is down in a key map as the X server reports
// it (32 bytes, one bit per key code, the low bit first).
bool anyHeld(const std::array<uint8_t, 32>& keyMap, const std::vector<uint8_t>& modifierKeys);

}  // namespace PasteKeys

}  // namespace vuro
