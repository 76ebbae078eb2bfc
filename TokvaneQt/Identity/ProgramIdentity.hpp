#pragma once

#include <QByteArray>
#include <QIcon>
#include <QObject>

namespace tokvane {

// What ties every window of a program to its installed menu entry, so that
// a panel, a dock or GNOME's top bar shows the entry's name and icon:
// the desktop file name (also the Wayland app id), the window icon (X11's
// _NET_WM_ICON) and, on X11, the class half of each window's WM_CLASS, which
// Qt would take from the program's name. The class is the desktop file's
// name, as its StartupWMClass says; the instance half stays as Qt set it
// (the executable's name, or what -name or RESOURCE_NAME chose).
//
// Made on the running application before its first window, and kept while
// the program makes windows: it watches them as they are created.
class ProgramIdentity final : public QObject {
 public:
  // `desktopID`: the .desktop file's name without the ".desktop".
  ProgramIdentity(const char* desktopID, const QIcon& icon);

  // The icon both programs show, the one their menu entries name.
  static QIcon applicationIcon();

  // The WM_CLASS value for a window whose property holds `current` now:
  // its instance half (up to the first NUL) with `className`, each ended by
  // a NUL. An empty instance becomes the class.
  static QByteArray wmClass(const QByteArray& current, const QByteArray& className);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QByteArray className_;
};

}  // namespace tokvane
