/*
 * Reads and writes XDG autostart entries: it finds the user and system autostart folders from the
 * environment, reads an application's entry from each, lets the first present one decide whether
 * it starts at login, and builds the text of a new entry. Reading is a light line scan of the
 * [Desktop Entry] group; writing escapes the Exec value and flattens the other values onto one
 * line.
 */
#include "VuroDesktop/XDGAutostart.hpp"

#include <QDir>
#include <QFile>

namespace vuro::XDGAutostart {

namespace {

QString autostartIn(const QString& configDir) { return configDir + QStringLiteral("/autostart"); }

std::optional<QByteArray> readEntry(const QString& path) {
  QFile file(path);
  // A file that cannot be opened counts as absent; an empty one is present and, not being hidden,
  // counts as on.
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

// Quotes one argument of an Exec value: reserved characters put it in double
// quotes with ", `, $ and \ escaped; then the value's own escaping doubles
// each backslash, and a literal percent sign is written %%.
QString execArgument(const QString& argument) {
  static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument is quoted too, so it stays an argument of its own: it becomes "".
  bool needsQuotes = argument.isEmpty();
  for (QChar c : argument) needsQuotes = needsQuotes || reserved.contains(c);
  QString quoted;
  if (needsQuotes) {
    quoted += QLatin1Char('"');
    for (QChar c : argument) {
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) {
        quoted += QLatin1Char('\\');
      }
      quoted += c;
    }
    quoted += QLatin1Char('"');
  } else {
    quoted = argument;
  }
  // This pass runs over the quoted text as well, so a$b becomes "a\$b" and then "a\\$b" in the
  // file.
  quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  // A bare percent sign starts a field code in Exec, so 50% is written 50%%.
  quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
  return quoted;
}

QString oneLine(QString text) {
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  text.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return text;
}

}  // namespace

Folders Folders::fromEnvironment(const QProcessEnvironment& environment) {
  Folders folders;
  QString home = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
  // Unset or relative, such as config, falls back to $HOME/.config.
  if (!QDir::isAbsolutePath(home)) {
    home = environment.value(QStringLiteral("HOME")) + QStringLiteral("/.config");
  }
  folders.user = autostartIn(home);
  QStringList dirs;
  for (const QString& dir : environment.value(QStringLiteral("XDG_CONFIG_DIRS")).split(QLatin1Char(':'))) {
    // Empty pieces, from :: or a trailing colon, are not absolute and drop out as well.
    if (QDir::isAbsolutePath(dir)) dirs.append(dir);
  }
  if (dirs.isEmpty()) dirs.append(QStringLiteral("/etc/xdg"));
  for (const QString& dir : dirs) folders.system.append(autostartIn(dir));
  return folders;
}

bool isHidden(const QByteArray& entry) {
  bool inMainGroup = false;
  for (QByteArray line : entry.split('\n')) {
    line = line.trimmed();
    if (line.startsWith('[')) {
      // Any other group header ends the main group, so keys in groups such as [Desktop Action x]
      // are not read.
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup || line.startsWith('#')) continue;
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    // The first Hidden key decides; its value must be exactly true after trimming, so True or 1
    // leaves the entry shown.
    if (line.left(equals).trimmed() == "Hidden") return line.mid(equals + 1).trimmed() == "true";
  }
  return false;
}

bool reportedState(const std::vector<std::optional<QByteArray>>& entriesInOrder) {
  for (const auto& entry : entriesInOrder) {
    // Entries after the first present one are never looked at: a user entry with Hidden=true turns
    // off a system one.
    if (entry) return !isHidden(*entry);
  }
  return false;
}

bool reportedState(const Folders& folders, const QString& fileName) {
  std::vector<std::optional<QByteArray>> entries;
  entries.push_back(readEntry(folders.user + QLatin1Char('/') + fileName));
  for (const QString& dir : folders.system) {
    entries.push_back(readEntry(dir + QLatin1Char('/') + fileName));
  }
  return reportedState(entries);
}

Change changeFor(bool enable, bool userFileExists, bool systemFileExists) {
  if (enable) return Change::WriteEntry;
  // Checked before the user file: with both present, the user file is overwritten rather than
  // removed.
  if (systemFileExists) return Change::WriteHiddenEntry;
  if (userFileExists) return Change::RemoveUserFile;
  return Change::Nothing;
}

QByteArray entryFor(const QString& name, const QString& program, bool hidden, const QString& comment,
                    const std::vector<std::pair<QString, QString>>& moreKeys) {
  QString entry = QStringLiteral("[Desktop Entry]\nType=Application\n");
  entry += QStringLiteral("Name=") + oneLine(name) + QLatin1Char('\n');
  if (!comment.isEmpty()) entry += QStringLiteral("Comment=") + oneLine(comment) + QLatin1Char('\n');
  entry += QStringLiteral("Exec=") + execArgument(program) + QLatin1Char('\n');
  // Values are made single-line; keys go in as given.
  for (const auto& [key, value] : moreKeys) entry += key + QLatin1Char('=') + oneLine(value) + QLatin1Char('\n');
  if (hidden) entry += QStringLiteral("Hidden=true\n");
  return entry.toUtf8();
}

}  // namespace vuro::XDGAutostart
