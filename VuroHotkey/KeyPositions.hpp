#pragma once

// Where a stored key code sits on the keyboard: the fixed table between the
// virtual key codes of a full ANSI/ISO Apple board and the X key codes of the
// same physical keys (the kernel's evdev codes plus 8, as Xorg and Xwayland
// number them). The modifier keys follow the modifier convention: the
// Command keys are the Ctrl keys, Control the Super keys, Option the Alt keys.

#include <QtGlobal>
#include <optional>

namespace vuro {

struct KeyPositions {
  static std::optional<quint8> xKeyCode(quint32 macKeyCode);  // none outside the table
  static std::optional<quint16> macKeyCode(quint32 xKeyCode);
};

}  // namespace vuro
