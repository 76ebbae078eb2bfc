/*
 * Caches the on/off state of a login item service and reports changes through signals. setEnabled
 * stores the wanted value first, then asks the service. On failure it records the error, logs it,
 * and stores what the service now reports. The reverting flag makes any setEnabled reached from a
 * signal handler during that re-read, or during refresh, only store the value, without calling the
 * service.
 */
#include "VuroSettings/LaunchAtLogin.hpp"

#include <syslog.h>

#include <exception>

#include "VuroSettings/LoginItemError.hpp"
#include "VuroSettings/XDGAutostartLoginItem.hpp"

namespace vuro {

LaunchAtLogin::LaunchAtLogin(std::shared_ptr<LoginItemService> service, std::function<void(const QString&)> log,
                             QObject* parent)
    : QObject(parent), service_(std::move(service)), log(std::move(log)) {
  // The service is read once here; after that the cache changes only through store.
  isEnabled_ = service_->isEnabled();
}

LaunchAtLogin& LaunchAtLogin::shared() {
  // Built on first use and never deleted. It uses an XDG autostart item for this application and
  // writes its warnings to syslog.
  static LaunchAtLogin* instance =
      new LaunchAtLogin(std::make_shared<XDGAutostartLoginItem>(XDGAutostartLoginItem::forApplication()),
                        [](const QString& text) { syslog(LOG_WARNING, "%s", text.toUtf8().constData()); });
  return *instance;
}

const std::optional<QString>& LaunchAtLogin::lastError() const { return lastError_; }

bool LaunchAtLogin::isEnabled() const { return isEnabled_; }

LoginItemService& LaunchAtLogin::service() const { return *service_; }

void LaunchAtLogin::store(bool enabled) {
  // A repeated value emits nothing.
  if (enabled == isEnabled_) return;
  isEnabled_ = enabled;
  emit isEnabledChanged(enabled);
}

void LaunchAtLogin::setLastError(std::optional<QString> error) {
  if (error == lastError_) return;
  lastError_ = std::move(error);
  emit lastErrorChanged();
}

void LaunchAtLogin::setEnabled(bool enabled) {
  const bool previous = isEnabled_;
  store(enabled);
  if (reverting) return;
  // Compared with the value from before store, so setting the current value calls no service.
  if (enabled == previous) return;
  try {
    service_->setEnabled(enabled);
    setLastError(std::nullopt);
    return;
  } catch (const LoginItemError& error) {
    setLastError(error.localizedDescription());
    if (log) log(QStringLiteral("launch at login change failed: ") + error.description());
  } catch (const std::exception& error) {
    setLastError(QString::fromUtf8(error.what()));
    if (log) log(QStringLiteral("launch at login change failed: ") + QString::fromUtf8(error.what()));
  }
  // After a failure the cache follows the service again: for example, a refused enable stores
  // false and emits that change.
  reverting = true;
  store(service_->isEnabled());
  reverting = false;
}

void LaunchAtLogin::refresh() {
  reverting = true;
  store(service_->isEnabled());
  reverting = false;
}

}  // namespace vuro
