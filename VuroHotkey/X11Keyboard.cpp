#include "VuroHotkey/X11Keyboard.hpp"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <cstddef>
#include <cstdlib>

namespace vuro::x11keyboard {

namespace {

class Filter final : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override {
    if (eventType != "xcb_generic_event_t") return false;
    return handleEvent(static_cast<const xcb_generic_event_t*>(message));
  }
};

bool installed = false;

// The first event number of the XKB extension on Qt's connection, 0 if the
// server has none.
quint8 xkbFirstEvent() {
  static const quint8 first = [] {
    xcb_connection_t* c = connection();
    if (c == nullptr) return quint8(0);
    static constexpr char name[] = "XKEYBOARD";
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
    const quint8 event = reply != nullptr && reply->present != 0 ? quint8(reply->first_event) : quint8(0);
    std::free(reply);
    return event;
  }();
  return first;
}

// The XKB events' kinds (xcb's xkb.h cannot be read by a C++ compiler).
constexpr quint8 xkbNewKeyboardNotify = 0;
constexpr quint8 xkbMapNotify = 1;
constexpr quint8 xkbStateNotify = 2;
// Where a StateNotify carries the keyboard's active group.
constexpr std::size_t xkbStateNotifyGroupOffset = 13;

}  // namespace

xcb_connection_t* connection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t rootWindow() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return 0;
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
  return screens.rem > 0 ? screens.data->root : 0;
}

bool watch() {
  if (installed) return true;
  if (QCoreApplication::instance() == nullptr) return false;
  // Lives as long as the process: the filter stays for every later shortcut.
  // Held here too, so it is still known once the application has gone.
  static Filter* const filter = new Filter;
  QCoreApplication::instance()->installNativeEventFilter(filter);
  installed = true;
  return true;
}

bool isWatching() { return installed; }

bool handleEvent(const xcb_generic_event_t* event) {
  const quint8 type = event->response_type & 0x7F;
  if (type == XCB_KEY_PRESS) {
    const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
    return hotKeyPressed(press->detail, press->state);
  }
  if (type == XCB_MAPPING_NOTIFY) {
    const auto* mapping = reinterpret_cast<const xcb_mapping_notify_event_t*>(event);
    if (mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER) {
      systemKeyboardChanged();
      regrabHotKeys();
    }
    return false;
  }
  const quint8 xkbEvent = xkbFirstEvent();
  if (xkbEvent != 0 && type == xkbEvent) {
    // Every XKB event carries its kind in the second byte.
    const quint8 kind = reinterpret_cast<const quint8*>(event)[1];
    if (kind == xkbNewKeyboardNotify || kind == xkbMapNotify) {
      systemKeyboardChanged();
      regrabHotKeys();
    } else if (kind == xkbStateNotify) {
      systemGroupChanged(reinterpret_cast<const quint8*>(event)[xkbStateNotifyGroupOffset]);
    }
  }
  return false;  // Qt keeps its own view of the keyboard
}

}  // namespace vuro::x11keyboard
