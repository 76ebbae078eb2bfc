/*
 * Turns pressed keys into recorder decisions and combos into cap texts: macKeyCodeOf maps a
 * QKeyEvent to a macOS key code (X key code first, then Qt's key or text through the current
 * layout), decideRecordedKey judges that code together with the held Carbon modifiers, and keysOf
 * labels a stored combination. Results that depend on the keyboard layout change with it.
 */
#include "VuroHotkey/RecorderDecision.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "VuroHotkey/KeyPositions.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"

namespace vuro {

namespace {

constexpr quint32 escapeKey = 53;

// C, V, X, Q, W, Tab, Space: the keys Command alone keeps for itself.
constexpr std::array<quint32, 7> reservedWithCommand = {8, 9, 7, 12, 13, 48, 49};

// Named keys by Qt key, for events without an X key code (offscreen).
constexpr std::array<std::pair<int, quint16>, 23> namedKeys = {{
    {Qt::Key_Escape, 53},    {Qt::Key_Return, 36},  {Qt::Key_Enter, 76}, {Qt::Key_Tab, 48},    {Qt::Key_Space, 49},
    {Qt::Key_Backspace, 51}, {Qt::Key_Delete, 117}, {Qt::Key_Left, 123}, {Qt::Key_Right, 124}, {Qt::Key_Down, 125},
    {Qt::Key_Up, 126},       {Qt::Key_F1, 122},     {Qt::Key_F2, 120},   {Qt::Key_F3, 99},     {Qt::Key_F4, 118},
    {Qt::Key_F5, 96},        {Qt::Key_F6, 97},      {Qt::Key_F7, 98},    {Qt::Key_F8, 100},    {Qt::Key_F9, 101},
    {Qt::Key_F10, 109},      {Qt::Key_F11, 103},    {Qt::Key_F12, 111},
}};

}  // namespace

RecorderDecision decideRecordedKey(quint32 macKeyCode, quint32 carbonModifiers) {
  using Verdict = RecorderDecision::Verdict;
  // Checked before the modifiers, so Esc with any modifiers held cancels instead of being refused
  // or taken.
  if (macKeyCode == escapeKey) return {Verdict::cancel, {}};
  // Every other bit is dropped here, so an accepted combo carries only these four modifiers.
  const quint32 held = carbonModifiers & (HotKeyCombo::commandMask | HotKeyCombo::shiftMask | HotKeyCombo::optionMask |
                                          HotKeyCombo::controlMask);
  // Shift+A is refused, while Shift+Option+A goes on to be accepted.
  if (held == 0 || held == HotKeyCombo::shiftMask) return {Verdict::refuse, {}};
  // Only Command held exactly: Command+Shift+C gives a mask other than commandMask and is
  // accepted.
  if (held == HotKeyCombo::commandMask &&
      std::find(reservedWithCommand.begin(), reservedWithCommand.end(), macKeyCode) != reservedWithCommand.end()) {
    return {Verdict::refuse, {}};
  }
  return {Verdict::accept, HotKeyCombo{macKeyCode, held}};
}

bool isModifierKey(int qtKey) {
  switch (qtKey) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch: return true;
    default: return false;
  }
}

std::optional<quint16> macKeyCodeOf(const QKeyEvent& event) {
  // A modifier pressed by itself yields no key code, so it cannot become the combination's key.
  if (isModifierKey(event.key())) return std::nullopt;
  // A scan code of 0 means the event has no X key code; a nonzero one outside the table falls
  // through to the Qt key below.
  if (event.nativeScanCode() != 0) {
    if (auto code = KeyPositions::macKeyCode(event.nativeScanCode())) return code;
  }
  for (const auto& [key, code] : namedKeys) {
    if (key == event.key()) return code;
  }
  // Qt names a character key by its upper-case Latin-1 character.
  const int key = event.key();
  // Space (0x20) and control codes are left to the table above; the lookup depends on the current
  // layout and may find nothing.
  if (key > 0x20 && key < 0x100) return KeyboardLayout::keyCode(QString(QChar(key)));
  const QString text = event.text();
  // The text catches character keys whose Qt key lies outside Latin-1.
  if (!text.isEmpty() && text.front().isPrint()) return KeyboardLayout::keyCode(text);
  return std::nullopt;
}

QStringList keysOf(const HotKeyCombo& combo) {
  QStringList keys = modifierNames(combo.modifiers);
  // A stored key code too large for a key shows as its number.
  if (combo.keyCode > 0xFFFF) {
    keys.append(QStringLiteral("#%1").arg(combo.keyCode));
  } else {
    keys.append(KeyboardLayout::displayName(static_cast<quint16>(combo.keyCode)));
  }
  return keys;
}

}  // namespace vuro
