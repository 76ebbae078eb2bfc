// The popover where the window manager publishes no work area and the host
// sends Activate with coordinates local to its own widget (Waybar does; sway
// sets no _NET_WORKAREA): a dock window of the test's own reserves the top
// 30 pixels with _NET_WM_STRUT_PARTIAL, _NET_WORKAREA is deleted from the
// root, and the pointer rests on the dock when the host activates the item
// at 12,9. The popover lands wholly on the screen below the dock, level with
// the pointer, and a click outside closes it.

#include <xcb/xcb.h>

#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <array>
#include <cstdlib>
#include <vector>

#include "VuroDesktop/X11.hpp"
#include "tests/desktop/support/ShellOnDesktop.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace tokvane::testing {
namespace {

constexpr int kDockHeight = 30;

void moveTo(QPoint point) {
  xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}

// A panel of the test's own, on a connection of its own: a dock window
// across the top of the screen that reserves its height.
class DockWindow {
 public:
  DockWindow() : c_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(c_) != 0) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    width_ = screen->width_in_pixels;
    window_ = xcb_generate_id(c_);
    // Dark grey on a true-colour screen (Xvfb's), so a screenshot shows it.
    const uint32_t values[] = {0x2b2b2bU};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, width_, kDockHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    const uint32_t strut[12] = {0, 0, kDockHeight, 0, 0, 0, 0, 0, 0, static_cast<uint32_t>(width_ - 1), 0, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut);
    // WM_NORMAL_HINTS with a position the user chose, or the window manager
    // places it as it likes.
    std::array<uint32_t, 18> hints{};
    hints[0] = 1U | 4U;  // USPosition | PPosition
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        static_cast<uint32_t>(hints.size()), hints.data());
    xcb_map_window(c_, window_);
    xcb_flush(c_);
  }
  ~DockWindow() {
    if (window_ != 0) xcb_destroy_window(c_, window_);
    xcb_flush(c_);
    xcb_disconnect(c_);
  }
  DockWindow(const DockWindow&) = delete;
  DockWindow& operator=(const DockWindow&) = delete;

  bool ok() const { return window_ != 0; }

  // Where the dock is on the root window.
  QRect geometry() {
    QRect result;
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, window_, root_, 0, 0), nullptr);
    xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
    if (origin != nullptr && size != nullptr) result = QRect(origin->dst_x, origin->dst_y, size->width, size->height);
    std::free(origin);
    std::free(size);
    return result;
  }

  // The root's _NET_WORKAREA (x, y, width, height per desktop); empty when
  // there is none.
  std::vector<uint32_t> workArea() {
    return vuro::X11::property32(c_, root_, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 64);
  }
  void deleteWorkArea() {
    xcb_delete_property(c_, root_, atom("_NET_WORKAREA"));
    xcb_flush(c_);
  }
  // Puts back a work area of the whole screen, should the window manager
  // not publish one again by itself.
  void restoreWorkArea(QSize size) {
    const uint32_t area[4] = {0, 0, static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height())};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 32, 4, area);
    xcb_flush(c_);
  }

 private:
  xcb_atom_t atom(const char* name) { return vuro::X11::atom(c_, name); }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  int width_ = 0;
};

class PlacementWithoutWorkArea : public ShellOnDesktop {
 protected:
  void TearDown() override {
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    ShellOnDesktop::TearDown();
    if (!dock) return;
    dock.reset();
    // The window manager publishes the work area again once the dock is gone.
    DockWindow probe;
    if (!pumpUntil([&] { return !probe.workArea().empty(); }, 1000)) probe.restoreWorkArea(size);
  }

  std::unique_ptr<DockWindow> dock;
};

TEST_F(PlacementWithoutWorkArea, WidgetLocalActivateOpensBelowTheDockAndAnOutsideClickClosesIt) {
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect geometry = screen->geometry();
  dock = std::make_unique<DockWindow>();
  ASSERT_TRUE(dock->ok());
  // The window manager takes the strut into its work area; then the work
  // area goes, as under sway, and Qt sees none.
  ASSERT_TRUE(pumpUntil([&] {
    const std::vector<uint32_t> area = dock->workArea();
    return area.size() >= 4 && area[1] == static_cast<uint32_t>(kDockHeight);
  }));
  dock->deleteWorkArea();
  ASSERT_TRUE(pumpUntil([&] { return screen->availableGeometry() == geometry; }));

  launch(false);
  // Near the dock's top: not its middle, where a guess at an unseen bar would
  // land as well.
  const QPoint pointer(geometry.center().x() + 200, 6);
  moveTo(pointer);
  ASSERT_EQ(callItem(QStringLiteral("Activate"), {12, 9}).type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(pumpUntil([&] { return popoverShown(); }));
  QWidget* window = delegate->popover()->window();
  ASSERT_TRUE(pumpUntil([&] { return window->windowHandle()->isExposed(); }));

  ASSERT_TRUE(pumpUntil([&] { return dock->geometry() == QRect(0, 0, geometry.width(), kDockHeight); }));
  const QRect popover = window->frameGeometry();
  EXPECT_TRUE(geometry.contains(popover))
      << popover.x() << "," << popover.y() << " " << popover.width() << "x" << popover.height();
  EXPECT_EQ(popover.top(), kDockHeight);                         // right below the dock, not under it
  EXPECT_EQ(popover.left() + popover.width() / 2, pointer.x());  // level with the pointer

  // A click on the desktop beside it closes it.
  clickAt(QPoint(popover.left() - 100, popover.center().y()));
  EXPECT_TRUE(pumpUntil([&] { return !popoverShown(); }, 3000));
}

}  // namespace
}  // namespace tokvane::testing
