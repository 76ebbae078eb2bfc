// A compositor that starts and stops while the programs run: the popover's
// and a desktop widget's corners, read back from the screen, are square and
// opaque without one and let the desktop show through with one; a kit
// window's surface is opaque without one and slightly translucent with one.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QColor>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>

#include "Tokvane/Popover/PopoverController.hpp"
#include "VuroDesktop/Compositor.hpp"
#include "VuroDesktop/X11.hpp"
#include "TokvaneWidgets/Host/DesktopWidgetWindow.hpp"
#include "VuroTheme/GlassSurface.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/interface/support/PopoverModel.hpp"

namespace tokvane {
namespace {

using popovertest::PopoverModel;
using testing::waitFor;

// The colour the screen shows at a point of the root window.
QColor screenPixel(QPoint at) {
  xcb_connection_t* c = vuro::X11::connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(
      c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, int16_t(at.x()), int16_t(at.y()), 1, 1, ~0u),
      nullptr);
  if (reply == nullptr) return {};
  QColor color;
  if (xcb_get_image_data_length(reply) >= 4) {
    const uint8_t* data = xcb_get_image_data(reply);
    color = QColor(data[2], data[1], data[0]);  // BGRX
  }
  std::free(reply);
  return color;
}

// A window's corner and a point inside it near the same edge, on the screen.
struct Corner {
  QColor corner;
  QColor inside;
};

Corner readCorner(const QWidget& window, QPoint inside) {
  const QPoint origin = window.geometry().topLeft();
  return {screenPixel(origin), screenPixel(origin + inside)};
}

class CompositorOnDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    if (QStandardPaths::findExecutable(QStringLiteral("xcompmgr")).isEmpty()) {
      GTEST_SKIP() << "xcompmgr is not installed (scripts/install-deps --test)";
    }
    ASSERT_FALSE(vuro::Compositor::Watch::instance().running()) << "openbox composites nothing";
  }
  void TearDown() override { stopCompositor(); }

  bool startCompositor() {
    compositor_.start(QStringLiteral("xcompmgr"), {});
    if (!compositor_.waitForStarted()) return false;
    return waitFor([] { return vuro::Compositor::Watch::instance().running(); }, 4000);
  }
  bool stopCompositor() {
    if (compositor_.state() == QProcess::NotRunning) return true;
    compositor_.terminate();
    compositor_.waitForFinished(3000);
    return waitFor([] { return !vuro::Compositor::Watch::instance().running(); }, 4000);
  }

  QProcess compositor_;
};

TEST_F(CompositorOnDesktop, ThePopoverAWidgetAndAKitWindowFollowACompositorThatComesAndGoes) {
  PopoverModel harness;
  PopoverController popover(
      *harness.model, harness.preferences, [] {}, harness.locations);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  widgets::DesktopWidgetWindow widget(widgets::WidgetKind::small, vuro::Compositor::Watch::instance().running());
  widget.showOnDesktop(QPoint(40, screen.height() - 240));
  ASSERT_TRUE(waitFor([&] { return widget.windowHandle() != nullptr && widget.windowHandle()->isExposed(); }));
  // A kit window: its surface fills it.
  QWidget kitWindow;
  vuro::GlassSurface::configure(kitWindow, new QWidget, QSize(200, 120));
  kitWindow.move(screen.width() / 2 - 100, screen.height() / 2 - 60);
  kitWindow.show();
  ASSERT_TRUE(waitFor([&] { return kitWindow.windowHandle() != nullptr && kitWindow.windowHandle()->isExposed(); }));
  const QColor material = kitWindow.palette().color(QPalette::Active, QPalette::Window);
  auto kitSurface = [&] { return screenPixel(kitWindow.geometry().center()); };
  // The popover last: a window shown later would take the focus from it.
  popover.show(PopoverAnchor{QRect(screen.right() - 200, 0, 24, 24), std::nullopt, screen, screen});
  ASSERT_TRUE(waitFor([&] { return popover.isShown() && popover.window()->windowHandle()->isExposed(); }));
  // Inside the popover's left padding, and the widget's left edge halfway
  // down: the surface's own colour.
  const QPoint popoverInside(6, 30);
  const QPoint widgetInside(2, widget.height() / 2);
  // A spot of the desktop no window covers.
  const QPoint bare(screen.width() / 2, screen.height() - 4);

  auto square = [&](const char* when) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(popover.isShown());
    // Painted in full: the corner is the surface's colour, not black.
    EXPECT_TRUE(waitFor([&] {
      const QColor desktop = screenPixel(bare);
      const Corner p = readCorner(*popover.window(), popoverInside);
      const Corner w = readCorner(widget, widgetInside);
      return p.corner == p.inside && p.inside != desktop && w.corner == w.inside && w.inside != desktop;
    })) << readCorner(*popover.window(), popoverInside).corner.name().toStdString()
        << " / " << readCorner(widget, widgetInside).corner.name().toStdString();
  };
  square("before any compositor");
  EXPECT_TRUE(waitFor([&] { return kitSurface() == material; })) << kitSurface().name().toStdString();

  ASSERT_TRUE(startCompositor());
  {
    SCOPED_TRACE("with a compositor");
    ASSERT_TRUE(popover.isShown());
    // The corners are cut: the desktop shows there.
    EXPECT_TRUE(waitFor(
        [&] {
          const QColor desktop = screenPixel(bare);
          const Corner p = readCorner(*popover.window(), popoverInside);
          const Corner w = readCorner(widget, widgetInside);
          return p.corner != p.inside && p.corner == desktop && w.corner != w.inside && w.corner == desktop;
        },
        5000))
        << readCorner(*popover.window(), popoverInside).corner.name().toStdString() << " / "
        << readCorner(widget, widgetInside).corner.name().toStdString() << " over "
        << screenPixel(bare).name().toStdString();
  }

  // The desktop shows faintly through the kit's surface.
  EXPECT_TRUE(waitFor([&] { return vuro::Compositor::Watch::instance().running() && kitSurface() != material; }))
      << kitSurface().name().toStdString();

  ASSERT_TRUE(stopCompositor());
  square("after the compositor stopped");
  EXPECT_TRUE(waitFor([&] { return kitSurface() == material; })) << kitSurface().name().toStdString();
  EXPECT_TRUE(popover.isShown());
  popover.close();
}

}  // namespace
}  // namespace tokvane
