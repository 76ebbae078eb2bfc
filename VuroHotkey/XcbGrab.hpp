#pragma once

// Grabbing one key combination on a root window for every state of the lock
// keys, all or nothing.

#include <xcb/xcb.h>

#include <QtGlobal>
#include <array>

namespace vuro {

struct XcbGrab {
  // The lock-key states a grab has to cover, since X matches the modifier
  // state exactly: none, Caps Lock, Num Lock (Mod2) and both.
  static std::array<quint16, 4> lockVariants();
  // The modifiers X compares once the locks are masked off.
  static quint16 significantModifiers(quint16 state);
  // The X modifier mask of a Carbon mask: command is Control, control is
  // Super (Mod4), option is Alt (Mod1), shift is Shift.
  static quint16 xModifiers(quint32 carbonModifiers);

  // Grabs the key with the modifiers plus each lock variant, checking each
  // request. When one is refused (another client holds it) the variants
  // already taken are released and the answer is false.
  static bool grab(xcb_connection_t* connection, xcb_window_t root, quint8 keyCode, quint16 modifiers);
  static void ungrab(xcb_connection_t* connection, xcb_window_t root, quint8 keyCode, quint16 modifiers);
};

}  // namespace vuro
