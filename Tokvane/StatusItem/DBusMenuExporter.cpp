#include "Tokvane/StatusItem/DBusMenuExporter.hpp"

#include <QSet>
#include <QTimer>
#include <algorithm>

#include "TokvaneQt/Windows/WindowActivation.hpp"

namespace tokvane {
namespace {

// dbusmenu's mnemonic mark is "_"; a literal one is doubled. Qt's "&"
// mnemonic becomes "_", a literal "&&" one "&".
QString dbusLabel(const QString& text) {
  QString label;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'_') {
      label += QStringLiteral("__");
    } else if (c == u'&') {
      if (i + 1 < text.size() && text.at(i + 1) == u'&') {
        label += u'&';
        ++i;
      } else {
        label += u'_';
      }
    } else {
      label += c;
    }
  }
  return label;
}

// What keeps an entry's id from one menu to the next: its text (and which
// of the entries with that text it is), or for a separator which separator
// it is.
QString entryKey(const QAction& action, std::map<QString, int>& seen) {
  const QString base = action.isSeparator() ? QStringLiteral("separator") : QStringLiteral("entry ") + action.text();
  return base + u'\n' + QString::number(seen[base]++);
}

QVariantMap filtered(const QVariantMap& properties, const QStringList& names) {
  if (names.isEmpty()) return properties;
  QVariantMap result;
  for (const QString& name : names) {
    if (properties.contains(name)) result.insert(name, properties.value(name));
  }
  return result;
}

}  // namespace

DBusMenuExporter::DBusMenuExporter(QDBusConnection bus, QString path, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), path_(std::move(path)) {
  registerStatusNotifierTypes();
  new DBusMenuAdaptor(this);
  exported_ = bus_.isConnected() && bus_.registerObject(path_, this, QDBusConnection::ExportAdaptors);
}

DBusMenuExporter::~DBusMenuExporter() {
  if (exported_) bus_.unregisterObject(path_);
}

void DBusMenuExporter::setBuilder(Builder builder) {
  builder_ = std::move(builder);
  // Built when a host first asks, not now: the builder's owner may still be
  // being made.
  if (menu_) rebuild();
}

void DBusMenuExporter::rebuild() {
  std::unique_ptr<QMenu> fresh = builder_ ? builder_() : nullptr;
  if (!fresh) fresh = std::make_unique<QMenu>();
  // An action of the old menu may be running right now (a host's click
  // that leads here): it goes on a later turn of the loop, or with us.
  if (menu_) {
    retired_.push_back(std::move(menu_));
    QTimer::singleShot(0, this, [this] { retired_.clear(); });
  }
  menu_ = std::move(fresh);
  assignIds();
  ++revision_;
  Q_EMIT layoutUpdated(revision_, 0);

  // An entry hosts know by its id whose properties changed (it can only be
  // enabled or shown now where it was not, or the other way round: its
  // text and its kind are what keep its id).
  std::map<int, QVariantMap> exported;
  DBusMenuItemPropertiesList updated;
  const QList<QAction*> actions = menu_->actions();
  for (size_t i = 0; i < ids_.size(); ++i) {
    QVariantMap properties = propertiesOf(*actions.at(static_cast<qsizetype>(i)));
    const auto known = shownProperties_.find(ids_[i]);
    if (known != shownProperties_.end() && known->second != properties)
      updated.append(DBusMenuItemProperties{ids_[i], properties});
    exported.emplace(ids_[i], std::move(properties));
  }
  shownProperties_ = std::move(exported);
  if (!updated.isEmpty()) Q_EMIT itemsPropertiesUpdated(updated, {});
}

void DBusMenuExporter::assignIds() {
  std::map<QString, int> ids;
  std::map<QString, int> seen;
  ids_.clear();
  for (const QAction* action : menu_->actions()) {
    const QString key = entryKey(*action, seen);
    const auto known = idsByKey_.find(key);
    const int id = known != idsByKey_.end() ? known->second : nextId_++;
    ids.emplace(key, id);
    ids_.push_back(id);
  }
  // An entry that left the menu gives up its key; should it come back, it
  // gets a new id.
  idsByKey_ = std::move(ids);
}

QAction* DBusMenuExporter::actionFor(int id) const {
  if (!menu_ || id <= 0) return nullptr;
  const auto found = std::find(ids_.begin(), ids_.end(), id);
  if (found == ids_.end()) return nullptr;
  const QList<QAction*> actions = menu_->actions();
  const auto index = static_cast<qsizetype>(found - ids_.begin());
  return index < actions.size() ? actions.at(index) : nullptr;
}

QVariantMap DBusMenuExporter::propertiesOf(const QAction& action) {
  QVariantMap properties;
  if (action.isSeparator()) {
    properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
  } else {
    // No "shortcut": no panel shows one, the keys work only where the menu
    // is ours (the popover, the windows), and GTK hosts that read it log
    // an error for each entry that has one.
    properties.insert(QStringLiteral("label"), dbusLabel(action.text()));
  }
  properties.insert(QStringLiteral("enabled"), action.isEnabled());
  properties.insert(QStringLiteral("visible"), action.isVisible());
  return properties;
}

QVariantMap DBusMenuExporter::properties(int id) {
  if (id == 0) return {{QStringLiteral("children-display"), QStringLiteral("submenu")}};
  if (QAction* action = actionFor(id)) return propertiesOf(*action);
  return {};
}

DBusMenuLayoutItem DBusMenuExporter::layout(int parentId, int depth, const QStringList& propertyNames) {
  if (!menu_) rebuild();
  DBusMenuLayoutItem item;
  item.id = parentId;
  item.properties = filtered(properties(parentId), propertyNames);
  if (parentId == 0 && depth != 0) {
    const QList<QAction*> actions = menu_->actions();
    for (int i = 0; i < actions.size(); ++i) {
      DBusMenuLayoutItem child;
      child.id = ids_.at(static_cast<size_t>(i));
      child.properties = filtered(propertiesOf(*actions.at(i)), propertyNames);
      item.children.append(child);
    }
  }
  return item;
}

DBusMenuItemPropertiesList DBusMenuExporter::groupProperties(const QList<int>& ids, const QStringList& propertyNames) {
  if (!menu_) rebuild();
  DBusMenuItemPropertiesList list;
  for (int id : ids) {
    if (id != 0 && !actionFor(id)) continue;
    list.append(DBusMenuItemProperties{id, filtered(properties(id), propertyNames)});
  }
  return list;
}

std::optional<QVariant> DBusMenuExporter::property(int id, const QString& name) {
  if (!menu_) rebuild();
  const QVariantMap all = properties(id);
  const auto found = all.constFind(name);
  if (found == all.constEnd()) return std::nullopt;
  return *found;
}

bool DBusMenuExporter::handleEvent(int id, const QString& eventId, uint timestamp) {
  if (id == 0) {
    // Some hosts only say the menu opened, without asking first.
    if (eventId == QLatin1String("opened")) rebuild();
    return true;
  }
  QAction* action = actionFor(id);
  if (!action) return false;
  if (eventId == QLatin1String("clicked") && action->isEnabled() && !action->isSeparator()) {
    // Not inside the bus call: the action may open windows or quit.
    QPointer<QAction> target(action);
    QTimer::singleShot(0, this, [target, timestamp] {
      const WindowActivation::UserAction action(timestamp);
      if (target) target->trigger();
    });
  }
  return true;
}

QList<int> DBusMenuExporter::handleEvents(const DBusMenuEventList& events) {
  QList<int> unknown;
  bool opened = false;
  QSet<int> clicked;
  for (const DBusMenuEvent& event : events) {
    if (event.id != 0 && !actionFor(event.id)) {
      unknown.append(event.id);
      continue;
    }
    if (event.id == 0 && event.eventId == QLatin1String("opened")) {
      if (opened) continue;
      opened = true;
    } else if (event.eventId == QLatin1String("clicked")) {
      if (clicked.contains(event.id)) continue;
      clicked.insert(event.id);
    }
    handleEvent(event.id, event.eventId, event.timestamp);
  }
  return unknown;
}

bool DBusMenuExporter::aboutToShow(int id) {
  if (id != 0) return false;
  rebuild();
  return true;
}

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter* exporter) : QDBusAbstractAdaptor(exporter), exporter_(exporter) {
  connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
  connect(exporter, &DBusMenuExporter::itemsPropertiesUpdated, this, &DBusMenuAdaptor::ItemsPropertiesUpdated);
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                DBusMenuLayoutItem& layout) {
  layout = exporter_->layout(parentId, recursionDepth, propertyNames);
  return exporter_->revision();
}

DBusMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                               const QStringList& propertyNames) {
  return exporter_->groupProperties(ids, propertyNames);
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name, const QDBusMessage& message) {
  const std::optional<QVariant> value = exporter_->property(id, name);
  if (value) return QDBusVariant(*value);
  message.setDelayedReply(true);
  exporter_->connection().send(message.createErrorReply(
      QDBusError::InvalidArgs, QStringLiteral("The menu has no property \"%1\" on entry %2").arg(name).arg(id)));
  return {};
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint timestamp) {
  exporter_->handleEvent(id, eventId, timestamp);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList& events) { return exporter_->handleEvents(events); }

bool DBusMenuAdaptor::AboutToShow(int id) { return exporter_->aboutToShow(id); }

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
  QList<int> updates;
  idErrors.clear();
  for (int id : ids) {
    if (exporter_->aboutToShow(id)) updates.append(id);
  }
  return updates;
}

}  // namespace tokvane
