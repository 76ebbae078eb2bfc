#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <string_view>

namespace tokvane {

// Notices when the session bus goes away (the session ended, or its bus
// daemon died): a program of the session has nothing left to show itself
// through then, and ends, as the session's other programs do. Hears the
// connection's own Disconnected signal, and looks at the connection at a
// low rate besides, in case that signal never reaches it. `lost` is called
// once. A connection that was never up is not watched.
class SessionBusWatch final : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds checkInterval{2000};
  // What the program logs before it ends.
  static constexpr std::string_view logLine = "The session bus is gone; ending.";
  // The exit status it ends with.
  static constexpr int exitStatus = 1;

  SessionBusWatch(QDBusConnection bus, std::function<void()> lost, QObject* parent = nullptr);

  bool isLost() const { return lost_; }

 private Q_SLOTS:
  void onDisconnected();

 private:
  void check();
  void end();

  QDBusConnection bus_;
  std::function<void()> onLost_;
  QTimer timer_;
  bool lost_ = false;
};

}  // namespace tokvane
