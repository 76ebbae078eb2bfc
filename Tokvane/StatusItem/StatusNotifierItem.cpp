#include "Tokvane/StatusItem/StatusNotifierItem.hpp"

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "Tokvane/StatusItem/MenuPosition.hpp"
#include "Tokvane/StatusItem/StatusHost.hpp"
#include "TokvaneQt/Windows/ActivationToken.hpp"

namespace tokvane {
namespace {

// Pixmap sizes hosts pick from.
constexpr int pixmapSizes[] = {16, 22, 24, 32, 48, 64};

// Where icon files for hosts that read only names go: a private folder in
// the runtime folder, emptied of files left by earlier runs.
QDir prepareIconFolder() {
  QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) runtime = QDir::tempPath();
  QDir folder(runtime + QStringLiteral("/app.tokvane.Tokvane/icons"));
  folder.mkpath(QStringLiteral("."));
  QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString ours = QStringLiteral("tokvane-%1-").arg(QCoreApplication::applicationPid());
  for (const QString& name : folder.entryList({QStringLiteral("tokvane-*")}, QDir::Files)) {
    // tokvane-<pid>-<serial>...: keep the files of running programs.
    const QStringList parts = name.split(u'-');
    bool isNumber = false;
    const qint64 pid = parts.size() > 1 ? parts.at(1).toLongLong(&isNumber) : 0;
    const bool alive = isNumber && pid > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(pid));
    if (!alive || name.startsWith(ours)) folder.remove(name);
  }
  return folder;
}

}  // namespace

StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QObject* parent)
    : StatusItemBackend(parent), bus_(std::move(bus)), iconFolder_(prepareIconFolder()) {
  registerStatusNotifierTypes();
  menu_ = std::make_unique<DBusMenuExporter>(bus_, QString::fromLatin1(menuPath));
  adaptor_ = new StatusNotifierItemAdaptor(this);
  if (bus_.isConnected()) {
    bus_.registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors);
  }

  watcher_ = new QDBusServiceWatcher(this);
  watcher_->setConnection(bus_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_->addWatchedService(QString::fromLatin1(watcherService));
  for (const char* service : StatusHost::labelServices) watcher_->addWatchedService(QString::fromLatin1(service));
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
          [this](const QString& service, const QString&, const QString& newOwner) {
            if (service == QLatin1String(watcherService) && !newOwner.isEmpty()) registerWithWatcher();
            updateHost();
          });
  if (bus_.isConnected()) {
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
      bus_.connect(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                   QString::fromLatin1(watcherService), QString::fromLatin1(signal), this, SLOT(onHostsChanged()));
    }
  }
  registerWithWatcher();
  updateHost();
  iconExpiry_.setSingleShot(true);
  connect(&iconExpiry_, &QTimer::timeout, this, &StatusNotifierItem::removeExpiredIconFiles);
}

void StatusNotifierItem::onHostsChanged() { updateHost(); }

StatusNotifierItem::~StatusNotifierItem() {
  if (bus_.isConnected()) {
    bus_.unregisterObject(QString::fromLatin1(itemPath));
  }
  for (const QString& file : iconFiles_.all()) iconFolder_.remove(file);
}

bool StatusNotifierItem::watcherPresent(const QDBusConnection& bus) {
  // The bus itself answers whether a name has an owner; no other program
  // can hold this up.
  return bus.isConnected() && bus.interface() &&
         bus.interface()->isServiceRegistered(QString::fromLatin1(watcherService)).value();
}

void StatusNotifierItem::registerWithWatcher() {
  if (!bus_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(watcherService), QString::fromLatin1(watcherPath),
                                     QString::fromLatin1(watcherService), QStringLiteral("RegisterStatusNotifierItem"));
  // The item's object path: the watcher takes the calling connection for
  // the item's owner.
  call << QString::fromLatin1(itemPath);
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    updateHost();
  });
}

void StatusNotifierItem::updateHost() {
  // Asked without waiting: a watcher may be busy with us (reading our
  // properties before it answers our registration), and we must answer it.
  // Only the newest question's answer counts.
  const int question = ++hostQuestion_;
  StatusHost::ask(bus_, this, [this, question](StatusHost::State state) {
    if (question == hostQuestion_) setHost(state);
  });
}

void StatusNotifierItem::setHost(StatusHost::State state) {
  if (state.hosted == hosted_ && state.showsLabel == showsLabel_) return;
  hosted_ = state.hosted;
  showsLabel_ = state.showsLabel;
  // The menu's entries depend on the kind of host.
  if (menu_->menu()) menu_->rebuild();
  Q_EMIT hostChanged();
}

void StatusNotifierItem::setMenuBuilder(MenuBuilder builder) {
  builder_ = builder;
  menu_->setBuilder(std::move(builder));
}

SNIToolTip StatusNotifierItem::toolTip() const { return notifierToolTip(presentation_); }

void StatusNotifierItem::writeIconFile() {
  // A new name for every picture: hosts cache icons by name.
  const QString base = QStringLiteral("tokvane-%1-%2").arg(QCoreApplication::applicationPid()).arg(++iconSerial_);
  QString file;
  if (presentation_.icon.isSymbolic()) {
    file = base + QStringLiteral("-symbolic.svg");
    QFile out(iconFolder_.filePath(file));
    if (!out.open(QIODevice::WriteOnly) || out.write(StatusIconArt::glyphSVG(presentation_.icon)) < 0) file.clear();
  } else {
    file = base + QStringLiteral(".png");
    if (!StatusIconArt::render(presentation_.icon, 64).save(iconFolder_.filePath(file), "PNG")) file.clear();
  }
  if (file.isEmpty()) {
    iconName_.clear();
    return;
  }
  iconFiles_.show(file, IconFiles::Clock::now());
  iconName_ = file.left(file.lastIndexOf(u'.'));
  if (!iconExpiry_.isActive()) removeExpiredIconFiles();
}

void StatusNotifierItem::removeExpiredIconFiles() {
  const IconFiles::Clock::time_point now = IconFiles::Clock::now();
  for (const QString& file : iconFiles_.expire(now)) iconFolder_.remove(file);
  if (const auto next = iconFiles_.nextExpiry()) {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now);
    iconExpiry_.start(std::max(wait, std::chrono::milliseconds(0)));
  }
}

void StatusNotifierItem::show(const StatusPresentation& presentation) {
  const bool iconChanged = !shown_ || presentation.icon != presentation_.icon;
  // Hosts read the icon's description again on NewIcon.
  const bool descriptionChanged = !shown_ || presentation.accessibleDescription != presentation_.accessibleDescription;
  const bool labelChanged = !shown_ || presentation.label != presentation_.label;
  const bool tipChanged = !shown_ || presentation.tooltip != presentation_.tooltip;
  presentation_ = presentation;
  shown_ = true;
  if (iconChanged) {
    pixmaps_.clear();
    for (int size : pixmapSizes)
      pixmaps_.append(SNIIconPixmap::fromImage(StatusIconArt::render(presentation.icon, size)));
    writeIconFile();
  }
  if (iconChanged || descriptionChanged) Q_EMIT adaptor_->NewIcon();
  if (labelChanged) Q_EMIT adaptor_->XAyatanaNewLabel(presentation.label, presentation.label);
  if (tipChanged) Q_EMIT adaptor_->NewToolTip();
}

void StatusNotifierItem::activate(int x, int y) { Q_EMIT activated(QPoint(x, y)); }

void StatusNotifierItem::contextMenu(int x, int y) {
  // A host that asks instead of drawing the exported menu: show it here, on
  // a screen whatever point it sent.
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens.append(screen->geometry());
  const QPoint at = menuPosition(QPoint(x, y), screens);
  popupMenu_ = builder_ ? builder_() : nullptr;
  if (popupMenu_) popupMenu_->popup(at);
  Q_EMIT menuRequested(at);
}

void StatusNotifierItem::scroll(int delta, const QString& orientation) {
  if (orientation.compare(QLatin1String("horizontal"), Qt::CaseInsensitive) == 0) Q_EMIT scrolled(0, delta);
  else Q_EMIT scrolled(delta, 0);
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), item_(item) {}

// The bus calls come in while the bus is being read: the gestures run on
// the next turn of the loop, like a click would.
void StatusNotifierItemAdaptor::Activate(int x, int y) {
  QTimer::singleShot(0, item_, [item = item_, x, y] { item->activate(x, y); });
}

void StatusNotifierItemAdaptor::SecondaryActivate(int, int) {}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y) {
  QTimer::singleShot(0, item_, [item = item_, x, y] { item->contextMenu(x, y); });
}

void StatusNotifierItemAdaptor::Scroll(int delta, const QString& orientation) {
  QTimer::singleShot(0, item_, [item = item_, delta, orientation] { item->scroll(delta, orientation); });
}

void StatusNotifierItemAdaptor::ProvideXdgActivationToken(const QString& token) {
  // Handed to the next window shown (the popover) through the environment.
  ActivationToken::adopt(token);
}

}  // namespace tokvane
