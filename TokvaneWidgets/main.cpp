// tokvane-widgets: shows Tokvane's widgets on the desktop. One instance per
// user; starting it again shows the running instance's gallery.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "TokvaneCore/Foundation/StandardOptions.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneQt/Appearance/AppearanceFollower.hpp"
#include "TokvaneQt/Appearance/ProgramStyle.hpp"
#include "TokvaneCore/Bus/BusNames.hpp"
#include "TokvaneQt/Identity/ProgramIdentity.hpp"
#include "VuroDesktop/Compositor.hpp"
#include "TokvaneWidgets/Bus/WidgetBus.hpp"
#include "TokvaneWidgets/Host/Autostart.hpp"
#include "TokvaneWidgets/Host/InstanceFile.hpp"
#include "TokvaneWidgets/Host/WidgetHost.hpp"
#include "TokvaneWidgets/Theme/WidgetColors.hpp"

using namespace tokvane;
using namespace tokvane::widgets;

namespace {

constexpr const char* usage =
    "usage: tokvane-widgets\n"
    "\n"
    "Shows Tokvane's widgets on the desktop, drawn from the snapshot the tray\n"
    "program writes. With no widget yet it shows the gallery; started again, it\n"
    "shows the running one's gallery.\n"
    "\n"
    "  -h, --help     this text\n"
    "      --version  the program's version\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt looks for a display.
  if (const auto status = StandardOptions::answer(argc, argv, "tokvane-widgets", usage)) return *status;
  // Under a Wayland session the widgets run through XWayland, where the
  // window manager honours their hints.
  if (std::getenv("DISPLAY") != nullptr && std::getenv("QT_QPA_PLATFORM") == nullptr) {
    setenv("QT_QPA_PLATFORM", "xcb", 1);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tokvane-widgets"));
  // Every window is the menu entry's: its name, the application's icon and
  // its WM_CLASS (without, panels show "tokvane-widgets" and no icon).
  const ProgramIdentity identity(BusNames::widgetsID, ProgramIdentity::applicationIcon());
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt's controls in the programs' own style, with the focus ring.
  ProgramStyle::install();

  WidgetBus bus;
  if (!bus.claimInstance()) {
    if (WidgetBus::showGalleryOfRunningInstance()) return 0;
    std::fprintf(stderr, "tokvane-widgets: no session bus instance name; running on its own\n");
  }

  // Dark or light as the desktop says; without a say, as the palette is.
  AppearanceFollower appearance(WidgetColors::palette, 1000);

  WidgetHost::Options options;
  options.instanceFile = InstanceFile::defaultPath();
  options.snapshotDirectory = tokvane::SnapshotStore::appGroupContainer();
  options.autostartEntry = Autostart::entryPath();
  options.program = QCoreApplication::applicationFilePath().toStdString();
  options.translucent = vuro::Compositor::Watch::instance().running();
  WidgetHost host(options);
  QObject::connect(&bus, &WidgetBus::reloadRequested, &host, &WidgetHost::reloadAll);
  QObject::connect(&bus, &WidgetBus::galleryRequested, &host, &WidgetHost::showGallery);
  QObject::connect(&host, &WidgetHost::idle, &app, [] {
    std::fflush(nullptr);
    _exit(0);
  });
  host.start();
  const int status = app.exec();
  std::fflush(nullptr);
  _exit(status);
}
