#include "Tokvane/App/TokvaneApplication.hpp"

#include <QApplication>
#include <QTimer>
#include <cstdlib>

#include "Tokvane/App/SingleInstance.hpp"
#include "TokvaneQt/Appearance/AppearanceFollower.hpp"
#include "TokvaneQt/Appearance/ProgramStyle.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"
#include "TokvaneQt/Identity/ProgramIdentity.hpp"

#ifndef TOKVANE_VERSION
#define TOKVANE_VERSION ""
#endif
#ifndef TOKVANE_BUILD
#define TOKVANE_BUILD ""
#endif

namespace tokvane {

int runTokvane(int argc, char** argv, AppDelegate::Options options) {
  // On an X11 display (XWayland included) the popover can be placed under
  // the status item; native Wayland cannot place it. The user's own choice
  // of platform stands.
  const char* display = std::getenv("DISPLAY");
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (display && *display && (!platform || !*platform)) setenv("QT_QPA_PLATFORM", "xcb", 1);
  // The launcher's token, handed on to a program already running so that it
  // may raise its window.
  const QVariantMap launch = SingleInstance::launchPlatformData();

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tokvane"));
  // What the About page shows as "version (build)".
  QApplication::setApplicationVersion(QStringLiteral(TOKVANE_VERSION));
  app.setProperty("buildVersion", QStringLiteral(TOKVANE_BUILD));
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's controls in the programs' own style, with the focus ring.
  ProgramStyle::install();
  // Every window is the menu entry's: its name, its icon, its WM_CLASS.
  const ProgramIdentity identity(BusNames::applicationID, ProgramIdentity::applicationIcon());

  const QStringList urls = QApplication::arguments().mid(1);
  SingleInstance instance;
  if (instance.claim(urls, launch) == SingleInstance::Role::forwarded) return 0;

  AppearanceFollower appearance(paletteFor, 500);
  AppDelegate delegate(std::move(options));
  instance.onOpen = [&delegate](const QStringList& requested) { delegate.applicationOpen(requested); };
  instance.onActivate = [&delegate] { delegate.activate(); };

  // The addresses of this launch are asked for before launching finishes, so
  // an open request waits for the status item.
  if (!urls.isEmpty()) delegate.applicationOpen(urls);
  QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
  const int status = QApplication::exec();
  // Quitting ends the process without teardown, like the menu's "Quit".
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tokvane
