#include "platform/qt/DBusWidgetCenter.hpp"

#include <QDBusMessage>

#include "TokvaneCore/Bus/BusNames.hpp"

namespace tokvane {

DBusWidgetCenter::DBusWidgetCenter(QDBusConnection bus) : bus_(std::move(bus)) {}

void DBusWidgetCenter::reloadAllTimelines() {
  if (!bus_.isConnected()) return;
  bus_.send(QDBusMessage::createSignal(QString::fromLatin1(BusNames::widgetsPath),
                                       QString::fromLatin1(BusNames::widgetsInterface),
                                       QString::fromLatin1(BusNames::widgetsReloadSignal)));
}

}  // namespace tokvane
