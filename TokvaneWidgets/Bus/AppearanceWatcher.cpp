/*
 * Follows the desktop's colour scheme through the settings portal on the session bus. The
 * constructor subscribes to SettingChanged, then reads the current value once. Later signals for
 * the appearance group's scheme key update current_, and changed is emitted only when the value
 * differs. Both paths turn the portal's number into an Appearance through fromPortalValue.
 */
#include "TokvaneWidgets/Bus/AppearanceWatcher.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaType>

namespace tokvane::widgets {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

}  // namespace

AppearanceWatcher::AppearanceWatcher(QObject* parent) : QObject(parent) {
  // Without this registration QtDBus never calls the slot.
  qRegisterMetaType<QDBusVariant>();
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus the watcher stays at none and never emits changed.
  if (!bus.isConnected()) return;
  bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
              SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  // Version 1 of the portal has Read only (ReadOne fails with UnknownMethod).
  QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                     QStringLiteral("Read"));
  call << appearanceGroup << schemeKey;
  // Blocks the constructor for at most 1000 ms; an error reply or a timeout leaves current_ at
  // none.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    current_ = fromPortalValue(reply.arguments().first());
  }
}

std::optional<Appearance> AppearanceWatcher::fromPortalValue(const QVariant& value) {
  QVariant inner = value;
  // Read wraps the value in a variant inside a variant.
  for (int depth = 0; depth < 4 && inner.userType() == qMetaTypeId<QDBusVariant>(); ++depth) {
    inner = inner.value<QDBusVariant>().variant();
  }
  bool ok = false;
  // A value that is not a number gives none, and so does any number other than 1 or 2 (such as 0).
  const uint scheme = inner.toUInt(&ok);
  if (!ok) return std::nullopt;
  if (scheme == 1) return Appearance::dark;
  if (scheme == 2) return Appearance::light;
  return std::nullopt;
}

void AppearanceWatcher::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  if (group != appearanceGroup || key != schemeKey) return;
  const auto next = fromPortalValue(value.variant());
  // A change from a scheme to none also emits, with none as the argument.
  if (next == current_) return;
  current_ = next;
  emit changed(current_);
}

}  // namespace tokvane::widgets
