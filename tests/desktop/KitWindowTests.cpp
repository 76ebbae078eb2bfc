// The kit's window services on a real X server and window manager: the
// compositor check against the selection a compositor owns, the taskbar
// presence as the window type the window manager reads, and the main menu's
// shortcuts as real key presses.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "VuroDesktop/X11.hpp"
#include "VuroMenuBar/MainMenu.hpp"
#include "VuroSettings/DockIcon.hpp"
#include "VuroDesktop/Compositor.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace vuro {
namespace {

using vuro::X11::connection;

// Interns the named atom on the kit's shared X connection, so each comparison below uses the
// server's own atom numbers.
xcb_atom_t atom(const char* name) { return vuro::X11::atom(connection(), name); }

// Returns the first atom of the window's _NET_WM_WINDOW_TYPE property, read through its native id,
// or XCB_ATOM_NONE when the property is absent or empty.
xcb_atom_t windowType(const QWidget& window) {
  const std::vector<uint32_t> types =
      vuro::X11::property32(connection(), xcb_window_t(window.winId()), atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 1);
  return types.empty() ? xcb_atom_t(XCB_ATOM_NONE) : types.front();
}

using tokvane::testing::waitFor;

class KitOnX11 : public testing::Test {
 protected:
  void SetUp() override {
    // Every test talks to the X server directly, so without the xcb platform or a connection there
    // is nothing to check and the test is skipped.
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || connection() == nullptr) {
      GTEST_SKIP() << "needs the xcb platform";
    }
  }
  // Turning the dock icon back on here means a test that stops after apply(false) leaves no
  // utility-typed windows behind for the next test.
  void TearDown() override { DockIcon::apply(true); }
};

TEST_F(KitOnX11, TheCompositorIsWhoeverOwnsTheScreensSelection) {
  // openbox composites nothing.
  EXPECT_FALSE(Compositor::isRunning());
  xcb_connection_t* c = connection();
  // A 1x1 input-only window is enough to own a selection; owning _NET_WM_CM_S0 is how a compositor
  // on screen 0 announces itself.
  const xcb_window_t owner = xcb_generate_id(c);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(c, owner, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
  EXPECT_TRUE(Compositor::isRunning());
  // Destroying the owning window releases the selection, so the check falls back to false without
  // an explicit disown.
  xcb_destroy_window(c, owner);
  EXPECT_FALSE(Compositor::isRunning());
}

TEST_F(KitOnX11, WithoutADockIconTheWindowsAreToolWindows) {
  const xcb_atom_t normal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
  const xcb_atom_t utility = atom("_NET_WM_WINDOW_TYPE_UTILITY");
  QWidget open;
  open.show();
  // Asserted because the later checks for normal rely on this starting type.
  ASSERT_EQ(windowType(open), normal);
  // The change reaches the window already shown as well as the one shown after it.
  DockIcon::apply(false);
  EXPECT_EQ(windowType(open), utility);
  QWidget later;
  later.show();
  EXPECT_EQ(windowType(later), utility);
  DockIcon::apply(true);
  EXPECT_EQ(windowType(open), normal);
  EXPECT_EQ(windowType(later), normal);
}

TEST_F(KitOnX11, TheMainMenusShortcutsWorkInAWindowItIsInstalledIn) {
  int settingsOpened = 0;
  auto menu = MainMenu::make(QStringLiteral("Example"), [&] { ++settingsOpened; });
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit;
  auto* button = new QPushButton(QStringLiteral("Button"));
  layout->addWidget(field);
  layout->addWidget(button);
  MainMenu::install(*menu, window);
  window.show();
  window.activateWindow();
  // The key presses go to the active X window, so the window must be active before any shortcut is
  // sent.
  ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == &window; }));

  const auto press = [](const char* keys) { tokvane::testing::pressKeys(QString::fromLatin1(keys)); };
  press("ctrl+comma");
  EXPECT_TRUE(waitFor([&] { return settingsOpened == 1; }));

  // The focused field keeps its own editing keys.
  field->setFocus();
  ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
  press("x");
  press("y");
  ASSERT_TRUE(waitFor([&] { return field->text() == QStringLiteral("xy"); }));
  // The field's own undo empties it, showing that the key was handled by the field and not taken
  // by the menu.
  press("ctrl+z");
  EXPECT_TRUE(waitFor([&] { return field->text().isEmpty(); }));

  // Close goes to the window, whatever has the focus.
  button->setFocus();
  // Pressed with the button focused, so hiding the window shows that the close shortcut reaches
  // the window from any focused child.
  press("ctrl+w");
  EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }));
}

}  // namespace
}  // namespace vuro
