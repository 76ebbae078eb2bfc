/*
 * Translates a Carbon-style modifier mask into X modifier bits, and grabs or releases one key on a
 * root window under each of the four lock-key combinations, so a shortcut still fires with Caps
 * Lock or Num Lock on. significantModifiers strips those lock bits from an event's state so it can
 * be compared with the grabbed mask.
 */
#include "VuroHotkey/XcbGrab.hpp"

#include <cstdlib>

#include "VuroHotkey/HotKeyCombo.hpp"

namespace vuro {

std::array<quint16, 4> XcbGrab::lockVariants() {
  return {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
}

quint16 XcbGrab::significantModifiers(quint16 state) {
  // The low eight bits are the modifiers; above them the pointer buttons.
  return state & 0xFF & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
}

quint16 XcbGrab::xModifiers(quint32 carbonModifiers) {
  quint16 mask = 0;
  if ((carbonModifiers & HotKeyCombo::commandMask) != 0) mask |= XCB_MOD_MASK_CONTROL;
  if ((carbonModifiers & HotKeyCombo::controlMask) != 0) mask |= XCB_MOD_MASK_4;
  if ((carbonModifiers & HotKeyCombo::optionMask) != 0) mask |= XCB_MOD_MASK_1;
  if ((carbonModifiers & HotKeyCombo::shiftMask) != 0) mask |= XCB_MOD_MASK_SHIFT;
  return mask;
}

bool XcbGrab::grab(xcb_connection_t* connection, xcb_window_t root, quint8 keyCode, quint16 modifiers) {
  const auto variants = lockVariants();
  // `taken` counts the variants already held: a refusal at index 2 ungrabs only variants 0 and 1,
  // since the refused one was never held.
  for (std::size_t taken = 0; taken < variants.size(); ++taken) {
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection, 1, root, modifiers | variants[taken], keyCode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // The check waits for the server's answer, so a refusal is seen before the next variant is
    // tried; the returned error is heap-allocated and freed here.
    if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
      std::free(error);
      for (std::size_t i = 0; i < taken; ++i) xcb_ungrab_key(connection, keyCode, root, modifiers | variants[i]);
      // The ungrab requests are unchecked and only buffered, so the flush sends them now.
      xcb_flush(connection);
      return false;
    }
  }
  return true;
}

void XcbGrab::ungrab(xcb_connection_t* connection, xcb_window_t root, quint8 keyCode, quint16 modifiers) {
  for (const quint16 variant : lockVariants()) xcb_ungrab_key(connection, keyCode, root, modifiers | variant);
  xcb_flush(connection);
}

}  // namespace vuro
