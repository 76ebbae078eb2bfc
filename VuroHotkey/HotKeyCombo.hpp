#pragma once

// A keyboard shortcut as it is stored: a key code by position and a modifier
// mask, both in the form the kit's settings files have always used (the key
// codes of the Apple keyboard, the Carbon modifier bits), so a stored file
// reads the same on every desktop.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace vuro {

struct HotKeyCombo {
  quint32 keyCode = 0;    // a virtual key code by position: 9 is the key right of C on a US board
  quint32 modifiers = 0;  // command 0x100, shift 0x200, option 0x800, control 0x1000

  static constexpr quint32 commandMask = 0x100, shiftMask = 0x200, optionMask = 0x800, controlMask = 0x1000;

  static HotKeyCombo commandShiftV();  // {9, 0x300}: Shift+Ctrl+V

  // Qt's convention on Linux: command is Qt::ControlModifier (the Ctrl key),
  // control is Qt::MetaModifier (Super), option Qt::AltModifier, shift
  // Qt::ShiftModifier; every other flag is ignored.
  static quint32 carbonFlags(Qt::KeyboardModifiers flags);

  // The modifier names joined with the key's name by "+": "Shift+Ctrl+V";
  // without modifiers the key's name alone ("Space").
  QString displayString() const;

  QJsonObject toJson() const;  // {"keyCode": 9, "modifiers": 768}
  // Both keys present, each a whole number from 0 to 2^32-1; else nothing.
  static std::optional<HotKeyCombo> fromJson(const QJsonValue& value);

  friend bool operator==(const HotKeyCombo&, const HotKeyCombo&) = default;
};

// The names of the modifiers in a Carbon mask, always in the order control,
// option, shift, command: "Super", "Alt", "Shift", "Ctrl".
QStringList modifierNames(quint32 carbonModifiers);

}  // namespace vuro
