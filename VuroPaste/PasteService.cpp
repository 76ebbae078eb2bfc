#include "VuroPaste/PasteService.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "VuroDesktop/X11.hpp"
#include "VuroPaste/Accessibility.hpp"
#include "VuroPaste/LayoutKeys.hpp"
#include "VuroPaste/PasteKeys.hpp"
#include "VuroPaste/X11Desktop.hpp"

namespace vuro::PasteService {

namespace {

int writes = 0;

// The key codes of every modifier key (Shift, Lock, Control, Mod1 to Mod5)
// and the first of Control's, from the server's modifier map.
struct ModifierKeys {
  std::vector<uint8_t> all;
  std::optional<quint8> control;
};

ModifierKeys modifierKeys(xcb_connection_t* c) {
  ModifierKeys keys;
  xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (reply == nullptr) return keys;
  const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
  const int perModifier = reply->keycodes_per_modifier;
  // Lock (row 1) is left out: Caps Lock stays "down" while it is on.
  for (int row = 0; row < 8; ++row) {
    if (row == 1) continue;
    for (int i = 0; i < perModifier; ++i) {
      const uint8_t code = codes[row * perModifier + i];
      if (code == 0) continue;
      keys.all.push_back(code);
      if (row == 2 && !keys.control) keys.control = code;
    }
  }
  std::free(reply);
  return keys;
}

bool modifiersHeld(xcb_connection_t* c, const std::vector<uint8_t>& modifiers) {
  xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
  if (reply == nullptr) return false;
  std::array<uint8_t, 32> map{};
  std::memcpy(map.data(), reply->keys, map.size());
  std::free(reply);
  return PasteKeys::anyHeld(map, modifiers);
}

// Waits, on the event loop, for the moment to send the keystroke, then sends
// it and goes away.
class PendingPaste final : public QObject {
 public:
  explicit PendingPaste(std::optional<uint32_t> target) : QObject(qApp), target_(target) {
    elapsed_.start();
    timer_.setInterval(pollMs);
    connect(&timer_, &QTimer::timeout, this, &PendingPaste::poll);
    timer_.start();
  }

 private:
  void poll() {
    xcb_connection_t* c = X11::connection();
    if (c == nullptr) {
      deleteLater();
      return;
    }
    const qint64 ms = elapsed_.elapsed();
    if (ms < minimumDelayMs) return;
    const bool targetActive = !target_ || X11Desktop::activeWindow() == target_;
    const bool ready = targetActive && !modifiersHeld(c, modifierKeys(c).all);
    if (!ready && ms < longestWaitMs) return;
    timer_.stop();
    sendPasteKeystroke();
    deleteLater();
  }

  std::optional<uint32_t> target_;
  QElapsedTimer elapsed_;
  QTimer timer_;
};

}  // namespace

int copy(const QString& text) {
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
  return ++writes;
}

bool paste(std::optional<uint32_t> target) {
  if (!Accessibility::isTrusted()) return false;
  if (target && X11Desktop::activeWindow() != target) X11Desktop::activate(*target);
  new PendingPaste(target);
  return true;
}

bool sendPasteKeystroke() { return sendPasteKeystroke(LayoutKeys::vKey()); }

bool sendPasteKeystroke(std::optional<quint8> layoutVKey) {
  xcb_connection_t* c = X11::connection();
  if (c == nullptr || !X11Desktop::hasXTest()) return false;
  const std::optional<quint8> control = modifierKeys(c).control.value_or(PasteKeys::controlKey);
  const std::vector<PasteKeys::KeyEvent> events = PasteKeys::pasteEvents(control, PasteKeys::vKeyCode(layoutVKey));
  if (events.empty()) return false;
  // One flush: the server gets every press with its release, or none.
  for (const PasteKeys::KeyEvent& event : events) {
    xcb_test_fake_input(c, event.press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, event.keyCode, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
  }
  xcb_flush(c);
  return true;
}

}  // namespace vuro::PasteService
