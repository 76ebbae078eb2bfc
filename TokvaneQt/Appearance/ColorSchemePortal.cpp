/*
 * Reads the desktop's colour-scheme setting from the settings portal over D-Bus, either by a
 * blocking call or an asynchronous one, and listens for the portal's SettingChanged signal. Each
 * path unwraps the answer to an unsigned 32-bit number and stores it in scheme_, emitting
 * schemeChanged only when it differs. Once a change signal has arrived, a late asynchronous reply
 * is ignored, so an older read cannot overwrite a newer value.
 */
#include "TokvaneQt/Appearance/ColorSchemePortal.hpp"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tokvane {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

QDBusMessage readCall() {
  QDBusMessage call =
      QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
  call << appearanceNamespace << colorSchemeKey;
  return call;
}

}  // namespace

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  // Without the registration QtDBus never calls the slot below.
  qRegisterMetaType<QDBusVariant>();
  // Without a connected bus there is no signal, and the scheme stays none.
  if (bus_.isConnected()) {
    bus_.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  }
}

std::optional<uint32_t> ColorSchemePortal::unwrap(const QVariant& value) {
  QVariant inner = value;
  // Peel variants (QDBusVariant, or one still marshalled as an argument).
  for (int depth = 0; depth < 4; ++depth) {
    if (inner.canConvert<QDBusVariant>() && inner.userType() == qMetaTypeId<QDBusVariant>()) {
      inner = qvariant_cast<QDBusVariant>(inner).variant();
    } else if (inner.userType() == qMetaTypeId<QDBusArgument>()) {
      const QDBusArgument argument = qvariant_cast<QDBusArgument>(inner);
      // An argument that is not a variant cannot be the setting, so it reads as none.
      if (argument.currentType() != QDBusArgument::VariantType) return std::nullopt;
      QDBusVariant nested;
      argument >> nested;
      inner = nested.variant();
    } else {
      break;
    }
  }
  // Only integer types are accepted; a double or a string reads as none.
  switch (inner.typeId()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong: {
      bool ok = false;
      const qlonglong number = inner.toLongLong(&ok);
      // Values must fit in 32 bits unsigned: -1 or 4294967296 give none, while 1 gives 1.
      if (!ok || number < 0 || number > 0xffffffffLL) return std::nullopt;
      return static_cast<uint32_t>(number);
    }
    default: return std::nullopt;
  }
}

void ColorSchemePortal::read(int waitMilliseconds) {
  if (!bus_.isConnected()) return;
  // This blocks for up to waitMilliseconds; an error or timeout reply is dropped by take.
  take(bus_.call(readCall(), QDBus::Block, waitMilliseconds));
}

void ColorSchemePortal::requestRead(int timeoutMilliseconds) {
  if (!bus_.isConnected()) return;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(readCall(), timeoutMilliseconds), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    // The watcher is deleted later because this runs inside its own signal.
    finished->deleteLater();
    if (!announced_) take(finished->reply());
  });
}

void ColorSchemePortal::take(const QDBusMessage& reply) {
  // Error or timeout replies leave the current scheme as it is.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
  const std::optional<uint32_t> value = unwrap(reply.arguments().constFirst());
  if (value != scheme_) {
    scheme_ = value;
    Q_EMIT schemeChanged();
  }
}

void ColorSchemePortal::onSettingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value) {
  if (nameSpace != appearanceNamespace || key != colorSchemeKey) return;
  // This is set even when the value is unchanged, so any pending read reply is ignored from now
  // on.
  announced_ = true;
  const std::optional<uint32_t> scheme = unwrap(value.variant());
  if (scheme == scheme_) return;
  scheme_ = scheme;
  Q_EMIT schemeChanged();
}

}  // namespace tokvane
