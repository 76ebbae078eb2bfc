/*
 * Declares the watcher's QObject and the D-Bus adaptor that publishes the
 * org.kde.StatusNotifierWatcher interface on it. The adaptor keeps a pointer to the object and
 * answers its three properties through the object's getters, with ProtocolVersion fixed at 0. The
 * object keeps the items that registered, what each registration named, the reads made inside
 * registrations and per-member signal counts in lists and a map behind one mutex. The test's
 * thread reads that state while the object lives on the watcher's thread.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <atomic>
#include <map>
#include <mutex>

namespace tokvane::testing {

// The watcher's object, living on the watcher's thread.
class WatcherObject final : public QObject, protected QDBusContext {
  Q_OBJECT
 public:
  explicit WatcherObject(const QString& connectionName);

  void start(bool labelHost);
  // Read the item's properties inside its registration, before answering.
  void setReadsItemBeforeReplying(bool reads) { readsBeforeReplying_ = reads; }
  void readItemBeforeReplying(const QString& service);
  QStringList readsInRegistration() const;
  void setHostRegistered(bool registered) { hostRegistered_ = registered; }
  bool hostRegistered() const { return hostRegistered_; }
  void stop();
  void registerItem(const QString& service, const QString& argument);
  QStringList registrations() const;
  QStringList registrationArguments() const;
  QStringList items() const;
  int signalCount(const QString& member) const;
  QDBusConnection bus() const { return bus_; }
  using QDBusContext::message;

 private Q_SLOTS:
  void onItemSignal();
  void onLabel(const QString& label, const QString& guide);
  void onLayout(uint revision, int parent);

 private:
  void count(const QString& member);

  QDBusConnection bus_;
  // Mutable so the const getters can lock it. It guards the lists and the signal map below, which
  // are read from the test's thread while the object lives on the watcher's thread.
  mutable std::mutex mutex_;
  QStringList items_;
  QStringList registrations_;
  QStringList arguments_;
  QStringList readsInRegistration_;
  bool readsBeforeReplying_ = false;
  // Atomic rather than under mutex_, because the test sets it while the adaptor's property getter
  // may read it on another thread. It starts true, so a host counts as registered unless the test
  // says otherwise.
  std::atomic<bool> hostRegistered_{true};
  // Number of signals received from items, keyed by member name.
  std::map<QString, int> signals_;
};

class WatcherAdaptor final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
 public:
  explicit WatcherAdaptor(WatcherObject* watcher);

  QStringList items() const { return watcher_->items(); }
  bool hostRegistered() const { return watcher_->hostRegistered(); }
  int protocolVersion() const { return 0; }

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& serviceOrPath);
  void RegisterStatusNotifierHost(const QString& service);

 Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& service);
  void StatusNotifierItemUnregistered(const QString& service);
  void StatusNotifierHostRegistered();
  void StatusNotifierHostUnregistered();

 private:
  WatcherObject* watcher_;
};

}  // namespace tokvane::testing
