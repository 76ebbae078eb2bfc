#include "VuroHotkey/HotKey.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <limits>
#include <unordered_map>

#include "VuroHotkey/KeyPositions.hpp"
#include "VuroHotkey/X11Keyboard.hpp"
#include "VuroHotkey/XcbGrab.hpp"

namespace vuro {

namespace {

struct Registration {
  quint8 keyCode;     // X key code
  quint16 modifiers;  // X modifier mask, without the locks
  std::function<void()> action;
};

// Process-wide, on the main thread only; never torn down.
struct Registry {
  quint32 nextId = 1;
  std::unordered_map<quint32, Registration> live;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

constexpr quint32 exhausted = std::numeric_limits<quint32>::max();

void dispatch(quint32 id) {
  auto& live = registry().live;
  const auto found = live.find(id);
  if (found == live.end()) return;  // unregistered since the press
  // A copy: the action may well unregister its own shortcut.
  const std::function<void()> action = found->second.action;
  if (action) action();
}

}  // namespace

std::unique_ptr<HotKey> HotKey::make(HotKeyCombo combo, std::function<void()> action) {
  x11keyboard::watch();
  Registry& state = registry();
  if (state.nextId == exhausted) return nullptr;
  const quint32 id = state.nextId++;

  xcb_connection_t* connection = x11keyboard::connection();
  const xcb_window_t root = x11keyboard::rootWindow();
  if (connection == nullptr || root == 0) return nullptr;
  const auto keyCode = KeyPositions::xKeyCode(combo.keyCode);
  if (!keyCode) return nullptr;
  const quint16 modifiers = XcbGrab::xModifiers(combo.modifiers);
  // X lets a client grab what it already holds, so a second registration of
  // the same combination in this process has to be refused here.
  for (const auto& [otherId, other] : state.live) {
    if (other.keyCode == *keyCode && other.modifiers == modifiers) return nullptr;
  }
  if (!XcbGrab::grab(connection, root, *keyCode, modifiers)) return nullptr;

  state.live[id] = Registration{*keyCode, modifiers, std::move(action)};
  return std::unique_ptr<HotKey>(new HotKey(id, combo));
}

void HotKey::unregister() {
  if (!registered_) return;
  registered_ = false;
  auto& live = registry().live;
  const auto found = live.find(id_);
  if (found == live.end()) return;
  if (xcb_connection_t* connection = x11keyboard::connection()) {
    XcbGrab::ungrab(connection, x11keyboard::rootWindow(), found->second.keyCode, found->second.modifiers);
  }
  live.erase(found);
}

HotKey::~HotKey() { unregister(); }

quint32 HotKey::nextId() { return registry().nextId; }

void HotKey::setNextIdForTesting(quint32 next) { registry().nextId = next; }

namespace x11keyboard {

bool hotKeyPressed(quint8 keyCode, quint16 state) {
  const quint16 modifiers = XcbGrab::significantModifiers(state);
  for (const auto& [id, registration] : registry().live) {
    if (registration.keyCode != keyCode || registration.modifiers != modifiers) continue;
    // Run after the event has been handled, on the main loop; a shortcut
    // released in between finds nothing to run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [id = id] { dispatch(id); }, Qt::QueuedConnection);
    return true;
  }
  return false;
}

void regrabHotKeys() {
  xcb_connection_t* server = connection();
  if (server == nullptr) return;
  const xcb_window_t root = rootWindow();
  for (const auto& [id, registration] : registry().live) {
    XcbGrab::ungrab(server, root, registration.keyCode, registration.modifiers);
    XcbGrab::grab(server, root, registration.keyCode, registration.modifiers);
  }
}

}  // namespace x11keyboard

}  // namespace vuro
