#pragma once

// How a panel, a dock or GNOME's top bar ties a window to its menu entry,
// read from outside the program: the window's WM_CLASS against the entry's
// StartupWMClass, and the icon the window carries.

#include <QFile>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

#include "tests/desktop/support/ProgramOutput.hpp"

namespace tokvane::testing {

// The value of `key` in the [Desktop Entry] group of a .desktop file; empty
// when absent.
inline QString desktopEntryValue(const QString& file, const QString& key) {
  QFile entry(file);
  if (!entry.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'));
  for (const QString& line : lines) {
    if (line.startsWith(key + QLatin1Char('='))) return line.mid(key.size() + 1).trimmed();
  }
  return {};
}

// The window's WM_CLASS: its instance and its class, empty when unset.
inline QStringList wmClass(const QString& window) {
  const QString text =
      programOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
  QStringList parts;
  auto quoted = QRegularExpression(QStringLiteral("\"([^\"]*)\"")).globalMatch(text);
  while (quoted.hasNext()) parts << quoted.next().captured(1);
  return parts;
}

// The size of the first icon in the window's _NET_WM_ICON; empty when it
// carries none.
inline QSize iconSize(const QString& window) {
  const QString text = programOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("-len"),
                                                               QStringLiteral("8"), QStringLiteral("_NET_WM_ICON")});
  // xprop draws the icon: "_NET_WM_ICON(CARDINAL) = Icon (16 x 16):", then
  // as much of the picture as it read.
  const auto match =
      QRegularExpression(QStringLiteral("_NET_WM_ICON\\(CARDINAL\\) =\\s*Icon \\((\\d+) x (\\d+)\\)")).match(text);
  return match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
}

// How a window asks the window manager to treat it, as xprop reads it: the
// window it names as its parent (WM_TRANSIENT_FOR; empty when none), its
// types (_NET_WM_WINDOW_TYPE) and its states (_NET_WM_STATE).
struct WindowRole {
  QString transientFor;
  QStringList types;
  QStringList states;
};

inline WindowRole windowRole(const QString& window) {
  const QString text =
      programOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_TRANSIENT_FOR"),
                                              QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("_NET_WM_STATE")});
  WindowRole role;
  auto atoms = [&](const QString& name) {
    const auto match = QRegularExpression(name + QStringLiteral("\\(ATOM\\) = (.*)")).match(text);
    return match.hasMatch() ? match.captured(1).trimmed().split(QStringLiteral(", ")) : QStringList();
  };
  const auto parent =
      QRegularExpression(QStringLiteral("WM_TRANSIENT_FOR\\(WINDOW\\): window id # (\\S+)")).match(text);
  if (parent.hasMatch()) role.transientFor = parent.captured(1);
  role.types = atoms(QStringLiteral("_NET_WM_WINDOW_TYPE"));
  role.states = atoms(QStringLiteral("_NET_WM_STATE"));
  return role;
}

}  // namespace tokvane::testing
