#pragma once

#include <QKeyEvent>
#include <QStringList>
#include <optional>

#include "VuroHotkey/HotKeyCombo.hpp"

namespace vuro {

// What the recorder does with a key pressed while it records.
struct RecorderDecision {
  enum class Verdict {
    cancel,  // Esc, with or without modifiers: stop, the shortcut unchanged
    refuse,  // beep and go on recording
    accept,  // take `combo` and stop
  };
  Verdict verdict;
  HotKeyCombo combo;
  friend bool operator==(const RecorderDecision&, const RecorderDecision&) = default;
};

// The recorder's rules for a key (a macOS key code) and the modifiers held
// (Carbon mask): Esc cancels; no modifier or Shift alone is refused, as is
// Command alone on C, V, X, Q, W, Tab or Space (the same keys with another
// modifier are taken); anything else is taken. Modifiers other than
// command, shift, option and control are left out.
RecorderDecision decideRecordedKey(quint32 macKeyCode, quint32 carbonModifiers);

// The macOS key code of a pressed key: the X key code's position when the
// event carries one, else Qt's key (named keys from a table, characters
// through the current layout). None for a key with no position and for
// the modifier keys themselves, which only change what is held.
std::optional<quint16> macKeyCodeOf(const QKeyEvent& event);
bool isModifierKey(int qtKey);

// The cap texts of a combination: one per modifier held, in the order
// control, option, shift, command (their Linux names), then the key's name
// in the current layout.
QStringList keysOf(const HotKeyCombo& combo);

}  // namespace vuro
