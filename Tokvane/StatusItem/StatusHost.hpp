#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <array>
#include <functional>

namespace tokvane {

// What can be known of the tray host on the session bus. Hosts never say
// whether they show an item's text label; the ones that do are GNOME Shell's
// indicator extension (the watcher lives in the gnome-shell process) and the
// Ayatana/Canonical indicator services.
namespace StatusHost {

inline constexpr std::array<const char*, 2> labelServices = {"org.ayatana.indicator.application",
                                                             "com.canonical.indicator.application"};

// Whether a host shows labels, from the name of the watcher's process and
// whether an indicator service is on the bus.
bool showsLabels(const QString& watcherProcessName, bool indicatorServicePresent);

struct State {
  // A watcher is on the bus and says a host is registered with it.
  bool hosted = false;
  // That host shows the text beside the icon.
  bool showsLabel = false;
  bool operator==(const State&) const = default;
};

// Asks the bus for the host's state without waiting: `done` gets the answer
// later, on `context`'s thread, and never once `context` is gone. A watcher
// that is busy (reading the item's properties, say) answers when it can;
// one that is not there, or does not answer, means no host.
void ask(const QDBusConnection& bus, QObject* context, std::function<void(State)> done);

// The name (/proc/<pid>/comm) of a process; empty when unknown.
QString processName(uint pid);

}  // namespace StatusHost

}  // namespace tokvane
