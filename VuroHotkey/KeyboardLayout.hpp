#pragma once

// The text printed on a key in the user's keyboard layout, through
// xkbcommon: at run time the X server's keymap (re-read when the keyboard's
// map or its active group changes), in tests a layout chosen by name.
// Without a layout (no X server, a name xkbcommon does not know) no key types
// anything and names fall back to "#<code>". Main thread only.

#include <QString>
#include <QtGlobal>
#include <optional>

namespace vuro {

struct KeyboardLayout {
  // The text the key types without modifiers; none for a key that types no
  // printable text or lies outside the key table.
  static std::optional<QString> character(quint16 macKeyCode);
  // A fixed name for the keys that type no text (↩ ⇥ Space ⌫ ⎋ ⌦, the arrows,
  // F1 to F20), else the key's character in upper case, else "#<code>".
  static QString displayName(quint16 macKeyCode);
  // The first key code from 0 to 127 that types the text, ignoring case.
  static std::optional<quint16> keyCode(const QString& characters);

  static void useNamedLayout(const QString& layout, const QString& variant = {});  // "us", "de", "fr"
  static void useSystemLayout();
};

}  // namespace vuro
