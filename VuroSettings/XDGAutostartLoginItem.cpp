/*
 * Manages the user's desktop autostart entry for a program. forApplication derives the file name,
 * display name and executable from the running application, and the folders from the environment.
 * isEnabled delegates to the shared state check. setEnabled gathers whether the user and system
 * files exist, asks changeFor which action to take, then either removes the user file or writes an
 * entry, possibly hidden. Each failure throws a LoginItemError carrying a short message and a
 * detailed one.
 */
#include "VuroSettings/XDGAutostartLoginItem.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <utility>

#include "VuroSettings/LoginItemError.hpp"

namespace vuro {

XDGAutostartLoginItem::XDGAutostartLoginItem(QString fileName, XDGAutostart::Folders folders, QString name,
                                             QString program)
    : fileName(std::move(fileName)), folders(std::move(folders)), name(std::move(name)), program(std::move(program)) {}

XDGAutostartLoginItem XDGAutostartLoginItem::forApplication() {
  QString id = QGuiApplication::desktopFileName();
  if (id.isEmpty()) id = QCoreApplication::applicationName();
  // Example: "tool" becomes "tool.desktop", while "tool.desktop" is left as it is.
  if (!id.endsWith(QStringLiteral(".desktop"))) id += QStringLiteral(".desktop");
  QString name = QGuiApplication::applicationDisplayName();
  if (name.isEmpty()) name = QCoreApplication::applicationName();
  return XDGAutostartLoginItem(id, XDGAutostart::Folders::fromEnvironment(QProcessEnvironment::systemEnvironment()),
                               name, QCoreApplication::applicationFilePath());
}

bool XDGAutostartLoginItem::isEnabled() const { return XDGAutostart::reportedState(folders, fileName); }

void XDGAutostartLoginItem::setEnabled(bool enable) {
  const QString userPath = folders.user + QLatin1Char('/') + fileName;
  bool systemFileExists = false;
  for (const QString& dir : folders.system) {
    // The || short-circuits, so the remaining folders are not checked once one copy is found.
    systemFileExists = systemFileExists || QFileInfo::exists(dir + QLatin1Char('/') + fileName);
  }
  // The decision is made entirely in changeFor; this method only carries it out.
  const XDGAutostart::Change change = XDGAutostart::changeFor(enable, QFileInfo::exists(userPath), systemFileExists);
  switch (change) {
    case XDGAutostart::Change::Nothing: return;
    case XDGAutostart::Change::RemoveUserFile: {
      QFile file(userPath);
      if (!file.remove()) {
        throw LoginItemError(QStringLiteral("The autostart entry could not be removed."),
                             QStringLiteral("removing %1 failed: %2").arg(userPath, file.errorString()));
      }
      return;
    }
    case XDGAutostart::Change::WriteEntry:
    // Both cases write the same file and differ only in the hidden flag passed to entryFor.
    case XDGAutostart::Change::WriteHiddenEntry: {
      // mkpath also succeeds when the folder already exists.
      if (!QDir().mkpath(folders.user)) {
        throw LoginItemError(QStringLiteral("The autostart folder could not be created."),
                             QStringLiteral("creating the folder %1 failed").arg(folders.user));
      }
      // QSaveFile writes to a temporary file and replaces the entry only on commit. If the write
      // is abandoned before commit, the old entry stays untouched.
      QSaveFile file(userPath);
      const QByteArray entry = XDGAutostart::entryFor(name, program, change == XDGAutostart::Change::WriteHiddenEntry);
      // A short write also counts as a failure, and the steps run strictly in order: open, write
      // all bytes, commit.
      if (!file.open(QIODevice::WriteOnly) || file.write(entry) != entry.size() || !file.commit()) {
        throw LoginItemError(QStringLiteral("The autostart entry could not be written."),
                             QStringLiteral("writing %1 failed: %2").arg(userPath, file.errorString()));
      }
      return;
    }
  }
}

}  // namespace vuro
