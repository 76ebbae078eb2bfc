#pragma once

// A StatusNotifierWatcher and host of our own for the desktop tier: it owns
// org.kde.StatusNotifierWatcher on a connection of its own, served by its
// own thread (the program under test may ask it things with blocking calls
// from its main thread), records the items that register and the signals
// they send, and reads their properties and menus back.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QThread>
#include <QVariant>
#include <map>
#include <memory>
#include <mutex>

namespace tokvane::testing {

class WatcherObject;

class TestStatusWatcher {
 public:
  // A label host also owns an indicator service name, as GNOME's and the
  // Ayatana hosts' sessions do.
  explicit TestStatusWatcher(bool labelHost);
  // A host that, inside its handling of an item's registration and before
  // it answers it, reads the item's properties with blocking calls, as
  // some panels do; an item that waits on the watcher from its main thread
  // then cannot answer them in time.
  struct ReadsItemBeforeReplying {};
  TestStatusWatcher(bool labelHost, ReadsItemBeforeReplying);
  ~TestStatusWatcher();

  void start();
  void stop();
  // Whether the watcher says a host is registered (it does unless told).
  void setHostRegistered(bool registered);

  // Items registered with this watcher, in order (repeats included): the
  // bus name each is read at.
  QStringList registrations() const;
  // What each registration named: a bus name, or an object path of the
  // calling connection.
  QStringList registrationArguments() const;
  // With ReadsItemBeforeReplying: the properties read inside registrations
  // ("Id", "Title", ...), each with its value, or "error: ..." when the item
  // did not answer within the host's timeout.
  QStringList readsInRegistration() const;
  // Signals received from items, by member name.
  int signalCount(const QString& member) const;

  // Calls on the bus from the watcher's connection, waiting for the answer
  // while Qt's loop runs on the caller's thread.
  QDBusMessage call(const QString& service, const QString& path, const QString& interface, const QString& method,
                    const QVariantList& arguments = {}, int timeoutMs = 5000);
  QVariant property(const QString& service, const QString& path, const QString& interface, const QString& name);
  QVariant itemProperty(const QString& service, const QString& name);

  QDBusConnection connection() const;

 private:
  QThread thread_;
  WatcherObject* object_;
  bool labelHost_;
};

}  // namespace tokvane::testing
