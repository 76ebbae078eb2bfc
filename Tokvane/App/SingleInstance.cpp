#include "Tokvane/App/SingleInstance.hpp"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <cstdlib>

#include "TokvaneCore/Bus/BusNames.hpp"
#include "TokvaneCore/Bus/LaunchToken.hpp"
#include "TokvaneQt/Windows/ActivationToken.hpp"

namespace tokvane {
namespace {

const QString applicationInterface = QString::fromLatin1(BusNames::freedesktopApplication);

// The activation token a launcher passes, for the window the request shows:
// "activation-token" from a Wayland launcher, "desktop-startup-id" from an
// X11 one.
void takeActivationToken(const QVariantMap& platformData) {
  for (const char* key : {"activation-token", "desktop-startup-id"}) {
    if (ActivationToken::adopt(platformData.value(QLatin1String(key)).toString())) return;
  }
}

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  new ApplicationAdaptor(this);
}

SingleInstance::~SingleInstance() {
  if (owned_) bus_.unregisterService(QString::fromLatin1(BusNames::applicationID));
  if (exported_) bus_.unregisterObject(QString::fromLatin1(BusNames::applicationPath));
}

QVariantMap SingleInstance::launchPlatformData() {
  QVariantMap data;
  for (const auto& [key, value] :
       tokvane::launchPlatformData(std::getenv("XDG_ACTIVATION_TOKEN"), std::getenv("DESKTOP_STARTUP_ID"))) {
    data.insert(QString::fromStdString(key), QString::fromStdString(value));
  }
  return data;
}

SingleInstance::Role SingleInstance::claim(const QStringList& urls, const QVariantMap& platformData) {
  if (!bus_.isConnected() || !bus_.interface()) return Role::alone;
  const QString name = QString::fromLatin1(BusNames::applicationID);
  const QString path = QString::fromLatin1(BusNames::applicationPath);
  // The object first, so a request that follows the name at once finds it.
  exported_ = bus_.registerObject(path, this, QDBusConnection::ExportAdaptors);
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
      name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    owned_ = true;
    return Role::primary;
  }
  if (exported_) {
    bus_.unregisterObject(path);
    exported_ = false;
  }

  QDBusMessage call;
  if (urls.isEmpty()) {
    call = QDBusMessage::createMethodCall(name, path, applicationInterface, QStringLiteral("Activate"));
    call << platformData;
  } else {
    call = QDBusMessage::createMethodCall(name, path, applicationInterface, QStringLiteral("Open"));
    call << urls << platformData;
  }
  const QDBusMessage answer = bus_.call(call, QDBus::Block, 10000);
  // A name owned by a program that does not answer: run anyway, so the user
  // sees something.
  return answer.type() == QDBusMessage::ReplyMessage ? Role::forwarded : Role::alone;
}

ApplicationAdaptor::ApplicationAdaptor(SingleInstance* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}

// Requests are answered at once and handled on the next turn of the loop,
// so the caller never waits for a window to open.
void ApplicationAdaptor::Activate(const QVariantMap& platformData) {
  takeActivationToken(platformData);
  QTimer::singleShot(0, owner_, [owner = owner_] {
    if (owner->onActivate) owner->onActivate();
  });
}

void ApplicationAdaptor::Open(const QStringList& uris, const QVariantMap& platformData) {
  takeActivationToken(platformData);
  QTimer::singleShot(0, owner_, [owner = owner_, uris] {
    if (owner->onOpen) owner->onOpen(uris);
  });
}

void ApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap& platformData) {
  Activate(platformData);
}

}  // namespace tokvane
