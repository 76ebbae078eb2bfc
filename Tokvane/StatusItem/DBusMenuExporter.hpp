#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Tokvane/StatusItem/StatusNotifierTypes.hpp"

namespace tokvane {

// Exports a menu over the session bus as com.canonical.dbusmenu, for tray
// hosts that draw the menu themselves. The menu is made by a builder,
// afresh each time a host is about to show it; its entries' actions run
// when the host reports a click on them. The root is 0; the entries of the
// first menu are 1, 2, ... in order. An entry keeps its id in every later
// menu (an entry by its text, a separator by its place among the
// separators) and a new entry gets an id never used before, so no id ever
// passes from one entry to another: hosts keep what they read of an id
// they know (GNOME's extension reads only the type of such an entry again,
// and drew "Refresh" as a separator once "Open Tokvane" came first). A
// known entry whose properties changed is announced with
// ItemsPropertiesUpdated.
class DBusMenuExporter final : public QObject {
  Q_OBJECT
 public:
  using Builder = std::function<std::unique_ptr<QMenu>()>;

  DBusMenuExporter(QDBusConnection bus, QString path, QObject* parent = nullptr);
  ~DBusMenuExporter() override;

  void setBuilder(Builder builder);
  bool isExported() const { return exported_; }
  const QDBusConnection& connection() const { return bus_; }
  const QString& path() const { return path_; }
  // The menu last built (none before the first build).
  QMenu* menu() const { return menu_.get(); }
  // Builds the menu again and tells hosts its layout changed.
  void rebuild();

  uint revision() const { return revision_; }
  DBusMenuLayoutItem layout(int parentId, int depth, const QStringList& propertyNames);
  DBusMenuItemPropertiesList groupProperties(const QList<int>& ids, const QStringList& propertyNames);
  // One property of one entry; none when the entry or the property is not
  // there.
  std::optional<QVariant> property(int id, const QString& name);
  // Returns whether the id was known. `timestamp` is when the user acted
  // (X server time, 0 when the host does not say): a window the entry's
  // action opens gets it, so the window manager lets it take the focus.
  bool handleEvent(int id, const QString& eventId, uint timestamp = 0);
  // A host's batch of events, in order, as one moment: the menu's opening
  // rebuilds it once however often the batch says so, and an entry's click
  // runs its action once. Returns the ids that are not entries.
  QList<int> handleEvents(const DBusMenuEventList& events);
  // Returns whether the host must read the layout again.
  bool aboutToShow(int id);
  // The entry's properties as exported.
  QVariantMap properties(int id);

  // The properties an action is exported with (pure; for tests too).
  static QVariantMap propertiesOf(const QAction& action);

 Q_SIGNALS:
  void layoutUpdated(uint revision, int parent);
  void itemsPropertiesUpdated(const DBusMenuItemPropertiesList& updated, const DBusMenuItemKeysList& removed);

 private:
  QAction* actionFor(int id) const;
  // Gives the entries of `menu_` their ids: those of the same entries in
  // the menu before, new ones for the rest.
  void assignIds();

  QDBusConnection bus_;
  QString path_;
  Builder builder_;
  std::unique_ptr<QMenu> menu_;
  // Menus replaced while one of their actions may still run.
  std::vector<std::unique_ptr<QMenu>> retired_;
  // The id of each entry of `menu_`, in order.
  std::vector<int> ids_;
  // The entries of `menu_` by what keeps their id, and the next new id.
  std::map<QString, int> idsByKey_;
  int nextId_ = 1;
  // The properties hosts were given of each entry of `menu_`.
  std::map<int, QVariantMap> shownProperties_;
  uint revision_ = 1;
  bool exported_ = false;
};

// The bus face of the exporter.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
  Q_PROPERTY(uint Version READ version)
  Q_PROPERTY(QString TextDirection READ textDirection)
  Q_PROPERTY(QString Status READ status)
  Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
 public:
  explicit DBusMenuAdaptor(DBusMenuExporter* exporter);

  uint version() const { return 3; }
  QString textDirection() const { return QStringLiteral("ltr"); }
  QString status() const { return QStringLiteral("normal"); }
  QStringList iconThemePath() const { return {}; }

 public Q_SLOTS:
  uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames, DBusMenuLayoutItem& layout);
  DBusMenuItemPropertiesList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
  // An unknown entry or property is answered with an error, never left
  // without a reply (there is no value to send for it).
  QDBusVariant GetProperty(int id, const QString& name, const QDBusMessage& message);
  void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
  QList<int> EventGroup(const DBusMenuEventList& events);
  bool AboutToShow(int id);
  QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

 Q_SIGNALS:
  void ItemsPropertiesUpdated(const DBusMenuItemPropertiesList& updatedProps, const DBusMenuItemKeysList& removedProps);
  void LayoutUpdated(uint revision, int parent);
  void ItemActivationRequested(int id, uint timestamp);

 private:
  DBusMenuExporter* exporter_;
};

}  // namespace tokvane
