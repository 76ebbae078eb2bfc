#pragma once

// A real notification server on the test display and the private bus:
// dunst, with a rule that runs a script for every notification it shows, so
// a test reads each one's fields as the server received them (its
// DUNST_* variables), and the program's icon in the folder dunst looks
// icons up in, as an installed icon theme would hold it. dunstctl drives it
// as a user would (its default action, closing, counting what it shows).

#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "TokvaneQt/Identity/ProgramIdentity.hpp"
#include "tests/interface/support/ShellEngine.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::testing {

class Dunst {
 public:
  // What dunst saw of one notification: "SUMMARY", "BODY", "APP_NAME",
  // "ICON_PATH", "URGENCY" (LOW, NORMAL, CRITICAL), "DESKTOP_ENTRY", "ID" ...
  using Received = QMap<QString, QString>;

  Dunst() {
    std::filesystem::create_directories(folder / "received");
    std::filesystem::create_directories(folder / "icons");
    ProgramIdentity::applicationIcon().pixmap(64, 64).save(path("icons/app.tokvane.Tokvane.png"));
    writeFile(folder / "record",
              "#!/bin/sh\n"
              "file=\"$(dirname \"$0\")/received/$(date +%s%N)\"\n"
              "env | grep '^DUNST_' > \"$file.part\" && mv \"$file.part\" \"$file\"\n");
    std::filesystem::permissions(folder / "record", std::filesystem::perms::owner_all);
    // Drawn like a desktop's notification: dark, the icon at the
    // left, the summary in bold above the body; nothing times out.
    writeFile(folder / "dunstrc",
              "[global]\n"
              "    font = DejaVu Sans 10\n"
              "    icon_path = " +
                  (folder / "icons").string() +
                  "\n"
                  "    min_icon_size = 40\n"
                  "    max_icon_size = 40\n"
                  "    width = 360\n"
                  "    origin = top-right\n"
                  "    offset = 16x16\n"
                  "    padding = 12\n"
                  "    horizontal_padding = 12\n"
                  "    text_icon_padding = 12\n"
                  "    frame_width = 1\n"
                  "    corner_radius = 0\n"
                  "    separator_height = 0\n"
                  "    show_indicators = false\n"
                  "    format = \"<b>%s</b>\\n%b\"\n"
                  "[urgency_low]\n"
                  "    background = \"#2c2c2e\"\n"
                  "    foreground = \"#f2f2f7\"\n"
                  "    frame_color = \"#48484a\"\n"
                  "    timeout = 0\n"
                  "[urgency_normal]\n"
                  "    background = \"#2c2c2e\"\n"
                  "    foreground = \"#f2f2f7\"\n"
                  "    frame_color = \"#48484a\"\n"
                  "    timeout = 0\n"
                  "[urgency_critical]\n"
                  "    background = \"#2c2c2e\"\n"
                  "    foreground = \"#f2f2f7\"\n"
                  "    frame_color = \"#ff453a\"\n"
                  "    timeout = 0\n"
                  "[record]\n"
                  "    summary = \"*\"\n"
                  "    script = " +
                  (folder / "record").string() + "\n");
  }
  ~Dunst() { stop(); }
  Dunst(const Dunst&) = delete;
  Dunst& operator=(const Dunst&) = delete;

  // Starts it; true once it owns the service's name.
  bool start() {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("dunst"), {QStringLiteral("-config"), path("dunstrc")});
    if (!process_.waitForStarted()) return false;
    return pumpUntil([] { return isOnTheBus(); });
  }
  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    resume();
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    process_.waitForFinished();
  }
  // Stops it without ending it (SIGSTOP), so it answers nothing, and lets it go on.
  void pause() { ::kill(static_cast<pid_t>(process_.processId()), SIGSTOP); }
  void resume() { ::kill(static_cast<pid_t>(process_.processId()), SIGCONT); }

  static bool isOnTheBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QStringLiteral("org.freedesktop.Notifications"));
  }

  // Every notification it showed, in order.
  std::vector<Received> received() const {
    std::vector<Received> all;
    QDir dir(path("received"));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
      if (name.endsWith(QLatin1String(".part"))) continue;
      QFile file(dir.filePath(name));
      if (!file.open(QIODevice::ReadOnly)) continue;
      Received fields;
      for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) fields.insert(line.left(equals).mid(6), line.mid(equals + 1));
      }
      all.push_back(fields);
    }
    return all;
  }

  // dunstctl's answer to `arguments`, trimmed.
  static QString control(const QStringList& arguments) {
    QProcess dunstctl;
    dunstctl.start(QStringLiteral("dunstctl"), arguments);
    dunstctl.waitForFinished(5000);
    return QString::fromUtf8(dunstctl.readAllStandardOutput()).trimmed();
  }
  static int displayed() { return control({QStringLiteral("count"), QStringLiteral("displayed")}).toInt(); }

  // The window it draws its notifications in, 0 while it shows none.
  static QString window() {
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--class"), QStringLiteral("Dunst")});
    search.waitForFinished(5000);
    const QStringList found = QString::fromLatin1(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return found.isEmpty() ? QString() : found.constLast();
  }

 private:
  QString path(const char* name) const { return QString::fromStdString((folder / name).string()); }

  TempDir folder;
  QProcess process_;
};

}  // namespace tokvane::testing
