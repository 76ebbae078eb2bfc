#include "TokvaneQt/Identity/ProgramIdentity.hpp"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <cstdlib>

#include "VuroDesktop/X11.hpp"

namespace tokvane {
namespace {

// The WM_CLASS property as it stands, empty when unset or unreadable.
QByteArray currentWMClass(xcb_connection_t* c, xcb_window_t window) {
  const auto cookie = xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, &error);
  std::free(error);
  if (reply == nullptr) return {};
  QByteArray value;
  if (reply->format == 8) {
    value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  }
  std::free(reply);
  return value;
}

}  // namespace

ProgramIdentity::ProgramIdentity(const char* desktopID, const QIcon& icon) : className_(desktopID) {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(desktopID));
  QGuiApplication::setWindowIcon(icon);
  qApp->installEventFilter(this);
}

QIcon ProgramIdentity::applicationIcon() { return QIcon(QStringLiteral(":/app/app.tokvane.Tokvane.svg")); }

QByteArray ProgramIdentity::wmClass(const QByteArray& current, const QByteArray& className) {
  const qsizetype end = current.indexOf('\0');
  QByteArray instance = end < 0 ? current : current.left(end);
  if (instance.isEmpty()) instance = className;
  return instance + '\0' + className + '\0';
}

bool ProgramIdentity::eventFilter(QObject* watched, QEvent* event) {
  // Qt writes WM_CLASS when it makes the native window, and tells of it
  // before the window can be mapped: the class is put right before a window
  // manager reads it.
  if (event->type() != QEvent::PlatformSurface ||
      static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() != QPlatformSurfaceEvent::SurfaceCreated) {
    return false;
  }
  auto* window = qobject_cast<QWindow*>(watched);
  xcb_connection_t* c = vuro::X11::connection();
  if (window == nullptr || c == nullptr) return false;
  const auto id = static_cast<xcb_window_t>(window->winId());
  const QByteArray value = wmClass(currentWMClass(c, id), className_);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(value.size()), value.constData());
  xcb_flush(c);
  return false;
}

}  // namespace tokvane
