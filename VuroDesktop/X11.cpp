/*
 * Thin helpers over Qt's own xcb connection: they find that connection, test once whether the
 * server is XWayland, intern atoms, read 32-bit properties and write window types and states. The
 * request helpers take the connection that connection() gives, and give back XCB_ATOM_NONE or an
 * empty list when the server has no answer, so a vanished window yields nothing rather than an
 * error.
 */
#include "VuroDesktop/X11.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vuro::X11 {

xcb_connection_t* connection() {
  // Any other platform plugin, such as wayland or offscreen, has no xcb connection to hand out.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

bool isXWayland() {
  xcb_connection_t* c = connection();
  if (c == nullptr) return false;
  // The server does not change while Qt is connected to it.
  static const bool xwayland = [c] {
    const char* name = "XWAYLAND";
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(c, xcb_query_extension(c, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const bool present = reply != nullptr && reply->present != 0;
    std::free(reply);
    QStringList screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->name());
    return looksLikeXWayland(present, screens);
  }();
  return xwayland;
}

bool looksLikeXWayland(bool xwaylandExtension, const QStringList& screenNames) {
  // The extension settles it; without it, a single screen named like XWAYLAND0 is enough.
  if (xwaylandExtension) return true;
  return std::any_of(screenNames.begin(), screenNames.end(),
                     [](const QString& name) { return name.startsWith(QLatin1String("XWAYLAND")); });
}

xcb_atom_t atom(xcb_connection_t* c, const char* name, bool onlyIfExists) {
  const auto cookie = xcb_intern_atom(c, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  // A failed request gives no reply, and the caller sees XCB_ATOM_NONE, as for an atom that
  // onlyIfExists left uncreated.
  if (reply == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t result = reply->atom;
  std::free(reply);
  return result;
}

std::vector<uint32_t> property32(xcb_connection_t* c, xcb_get_property_cookie_t cookie) {
  std::vector<uint32_t> values;
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  // The error is freed at once, whether or not there was one; freeing null does nothing.
  std::free(error);
  if (reply == nullptr) return values;
  if (reply->format == 32) {
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    // The value length counts bytes, so 16 bytes give 4 items.
    values.assign(data, data + xcb_get_property_value_length(reply) / 4);
  }
  std::free(reply);
  return values;
}

std::vector<uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type,
                                 uint32_t longLength) {
  // Offset 0 with delete off: the property is only read, at most its first longLength 32-bit
  // items.
  return property32(c, xcb_get_property(c, 0, window, name, type, 0, longLength));
}

namespace {

std::vector<xcb_atom_t> atoms(xcb_connection_t* c, std::initializer_list<const char*> names) {
  std::vector<xcb_atom_t> result;
  result.reserve(names.size());
  // One round trip per name; a name the server gives no answer for adds XCB_ATOM_NONE.
  for (const char* name : names) result.push_back(atom(c, name));
  return result;
}

}  // namespace

void setWindowTypes(xcb_connection_t* c, xcb_window_t window, std::initializer_list<const char*> types) {
  const std::vector<xcb_atom_t> values = atoms(c, types);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, atom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(values.size()), values.data());
  // Flushed at once, since no reply is awaited that would send the request.
  xcb_flush(c);
}

void addWindowStates(xcb_connection_t* c, xcb_window_t window, std::initializer_list<const char*> states) {
  const std::vector<xcb_atom_t> values = atoms(c, states);
  // Append mode keeps the states already in the property.
  xcb_change_property(c, XCB_PROP_MODE_APPEND, window, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(values.size()), values.data());
  xcb_flush(c);
}

}  // namespace vuro::X11
