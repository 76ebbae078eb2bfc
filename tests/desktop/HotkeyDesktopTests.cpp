// The kit's global shortcuts on a real X server: presses from xdotool reach
// the grab whatever the lock keys, a combination another client holds is
// refused without leaving half a grab behind, and releasing one shortcut
// never takes a later one of the same combination with it.

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <limits>
#include <memory>

#include "VuroHotkey/HotKey.hpp"
#include "VuroHotkey/KeyPositions.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"
#include "VuroHotkey/X11Keyboard.hpp"
#include "VuroHotkey/XcbGrab.hpp"
#include "tests/desktop/support/WaitFor.hpp"
#include "tests/desktop/support/XDoTool.hpp"

namespace vuro {
namespace {

using tokvane::testing::waitFor;

constexpr quint32 command = HotKeyCombo::commandMask, shift = HotKeyCombo::shiftMask, option = HotKeyCombo::optionMask,
                  control = HotKeyCombo::controlMask;

// Mac key codes by position: K, J, L, U, I.
constexpr quint32 keyK = 40, keyJ = 38, keyL = 37, keyU = 32, keyI = 34;

void press(const char* keys) { tokvane::testing::pressKeys(QString::fromLatin1(keys)); }

// Another X client: a connection of its own, as a second program would have.
class OtherClient {
 public:
  OtherClient() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_) == 0) {
      root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
  }
  ~OtherClient() { xcb_disconnect(connection_); }
  OtherClient(const OtherClient&) = delete;
  OtherClient& operator=(const OtherClient&) = delete;

  bool connected() const { return root_ != 0; }
  // One grab, checked: true when the server granted it.
  bool grab(quint8 keyCode, quint16 modifiers) {
    const xcb_void_cookie_t cookie =
        xcb_grab_key_checked(connection_, 1, root_, modifiers, keyCode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    std::free(error);
    return error == nullptr;
  }
  void ungrab(quint8 keyCode, quint16 modifiers) {
    xcb_ungrab_key(connection_, keyCode, root_, modifiers);
    xcb_aux_sync();
  }
  // The modifier state of the keyboard right now (locks included).
  quint16 modifierState() {
    xcb_query_pointer_reply_t* reply =
        xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
    const quint16 mask = reply != nullptr ? reply->mask : 0;
    std::free(reply);
    return mask;
  }

 private:
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

class HotKeysOnX11 : public testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QStringLiteral("xcb") || x11keyboard::connection() == nullptr) {
      GTEST_SKIP() << "needs the xcb platform";
    }
    ASSERT_TRUE(other_.connected());
  }
  // The server outlives the case: a lock or a layout a failed case left
  // behind must not reach the next one.
  void TearDown() override {
    if (!other_.connected()) return;
    setLocks(other_.modifierState() & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), false);
    if (changedLayout_) QProcess::execute(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
  }

  // Turns the lock keys of `locks` on (true) or back off, through real key
  // presses, and waits until the server shows them so.
  bool setLocks(quint16 locks, bool on) {
    if ((locks & XCB_MOD_MASK_LOCK) != 0) press("Caps_Lock");
    if ((locks & XCB_MOD_MASK_2) != 0) press("Num_Lock");
    return waitFor([&] { return (other_.modifierState() & locks) == (on ? locks : 0); });
  }

  OtherClient other_;
  bool changedLayout_ = false;
};

TEST_F(HotKeysOnX11, ARegisteredShortcutFiresWithAndWithoutTheLockKeys) {
  int runs = 0;
  auto hotKey = HotKey::make(HotKeyCombo{keyK, command | option}, [&] { ++runs; });
  ASSERT_NE(hotKey, nullptr);
  EXPECT_TRUE(hotKey->isRegistered());

  const struct {
    quint16 locks;
    const char* name;
  } cases[] = {{0, "no locks"},
               {XCB_MOD_MASK_2, "Num Lock"},
               {XCB_MOD_MASK_LOCK, "Caps Lock"},
               {XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2, "both"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(setLocks(c.locks, true)) << c.name;
    const int before = runs;
    press("ctrl+alt+k");
    EXPECT_TRUE(waitFor([&] { return runs == before + 1; })) << c.name;
    // Another modifier on top is another combination.
    press("ctrl+alt+shift+k");
    press("ctrl+k");
    QApplication::processEvents();
    EXPECT_FALSE(waitFor([&] { return runs != before + 1; }, 300)) << c.name;
    ASSERT_TRUE(setLocks(c.locks, false)) << c.name;
  }
}

TEST_F(HotKeysOnX11, EachModifierIsGrabbedAsTheKeyItIsNamedFor) {
  const struct {
    quint32 modifiers;
    const char* keys;
  } cases[] = {
      {control, "super+j"}, {option, "alt+j"}, {command | shift, "ctrl+shift+j"}, {control | option, "super+alt+j"}};
  for (const auto& c : cases) {
    int runs = 0;
    auto hotKey = HotKey::make(HotKeyCombo{keyJ, c.modifiers}, [&] { ++runs; });
    ASSERT_NE(hotKey, nullptr) << c.keys;
    press(c.keys);
    EXPECT_TRUE(waitFor([&] { return runs == 1; })) << c.keys;
  }
}

TEST_F(HotKeysOnX11, ACombinationAnotherClientHoldsIsRefusedAndLeavesNoPartialGrab) {
  const HotKeyCombo combo{keyL, command | option};
  const quint8 keyCode = *KeyPositions::xKeyCode(combo.keyCode);
  const quint16 modifiers = XcbGrab::xModifiers(combo.modifiers);
  const auto variants = XcbGrab::lockVariants();
  // The other client holding any one of the lock variants is enough; the
  // last one lets us take three before the refusal.
  for (const quint16 held : variants) {
    ASSERT_TRUE(other_.grab(keyCode, modifiers | held)) << held;
    const quint32 id = HotKey::nextId();
    EXPECT_EQ(HotKey::make(combo, [] {}), nullptr) << held;
    EXPECT_EQ(HotKey::nextId(), id + 1) << held;
    // A third client can take every variant the other does not hold: none
    // is still ours.
    OtherClient third;
    for (const quint16 variant : variants) {
      if (variant == held) continue;
      EXPECT_TRUE(third.grab(keyCode, modifiers | variant)) << held << " " << variant;
    }
    for (const quint16 variant : variants) third.ungrab(keyCode, modifiers | variant);
    other_.ungrab(keyCode, modifiers | held);
  }
  // Once the other client lets go, the combination is ours.
  int runs = 0;
  auto hotKey = HotKey::make(combo, [&] { ++runs; });
  ASSERT_NE(hotKey, nullptr);
  press("ctrl+alt+l");
  EXPECT_TRUE(waitFor([&] { return runs == 1; }));
  // And while we hold it, the other client is the one refused.
  EXPECT_FALSE(other_.grab(keyCode, modifiers));
}

TEST_F(HotKeysOnX11, ReleasingOneShortcutLeavesALaterOneOfTheSameCombinationWorking) {
  const HotKeyCombo combo{keyU, command | option};
  int firstRuns = 0, laterRuns = 0;
  auto first = HotKey::make(combo, [&] { ++firstRuns; });
  ASSERT_NE(first, nullptr);
  // X would let this process grab what it already holds: the module refuses.
  EXPECT_EQ(HotKey::make(combo, [&] { ++laterRuns; }), nullptr);

  first->unregister();
  EXPECT_FALSE(first->isRegistered());
  auto later = HotKey::make(combo, [&] { ++laterRuns; });
  ASSERT_NE(later, nullptr);
  first.reset();  // must not give back the grab the later one holds

  press("ctrl+alt+u");
  EXPECT_TRUE(waitFor([&] { return laterRuns == 1; }));
  EXPECT_EQ(firstRuns, 0);
  const quint8 keyCode = *KeyPositions::xKeyCode(combo.keyCode);
  EXPECT_FALSE(other_.grab(keyCode, XcbGrab::xModifiers(combo.modifiers)));

  // Unregistering twice gives back nothing more either.
  later->unregister();
  later->unregister();
  // The ungrab is sent on this program's connection and the grab on the
  // other's: the server may read the other's first, so it is asked again.
  EXPECT_TRUE(waitFor([&] { return other_.grab(keyCode, XcbGrab::xModifiers(combo.modifiers)); }));
  other_.ungrab(keyCode, XcbGrab::xModifiers(combo.modifiers));
}

TEST_F(HotKeysOnX11, TheActionRunsOneTurnAfterThePressAndNotAfterUnregistering) {
  const HotKeyCombo combo{keyI, command | option | shift};
  int runs = 0;
  auto hotKey = HotKey::make(combo, [&] { ++runs; });
  ASSERT_NE(hotKey, nullptr);
  xcb_key_press_event_t event{};
  event.response_type = XCB_KEY_PRESS;
  event.detail = *KeyPositions::xKeyCode(combo.keyCode);
  event.state = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_2;
  const auto* generic = reinterpret_cast<const xcb_generic_event_t*>(&event);

  EXPECT_TRUE(x11keyboard::handleEvent(generic));
  EXPECT_EQ(runs, 0);  // queued, not run inside the event filter
  EXPECT_TRUE(waitFor([&] { return runs == 1; }));

  // A press already queued when the shortcut goes finds nothing to run.
  EXPECT_TRUE(x11keyboard::handleEvent(generic));
  hotKey->unregister();
  EXPECT_FALSE(waitFor([&] { return runs != 1; }, 300));
  // And a press after it is not taken at all.
  EXPECT_FALSE(x11keyboard::handleEvent(generic));
}

TEST_F(HotKeysOnX11, IdentifiersCountUpAndARefusedRegistrationUsesOneUp) {
  const quint32 start = HotKey::nextId();
  auto first = HotKey::make(HotKeyCombo{keyK, control | shift}, [] {});
  auto second = HotKey::make(HotKeyCombo{keyJ, control | shift}, [] {});
  auto refused = HotKey::make(HotKeyCombo{keyK, control | shift}, [] {});
  auto offTheTable = HotKey::make(HotKeyCombo{200, control | shift}, [] {});
  auto fourth = HotKey::make(HotKeyCombo{keyL, control | shift}, [] {});
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(offTheTable, nullptr);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(first->id(), start);
  EXPECT_EQ(second->id(), start + 1);
  EXPECT_EQ(fourth->id(), start + 4);
}

TEST_F(HotKeysOnX11, TheLastIdentifierIsNeverHandedOut) {
  const quint32 saved = HotKey::nextId();
  constexpr quint32 last = std::numeric_limits<quint32>::max();
  HotKey::setNextIdForTesting(last - 1);
  auto granted = HotKey::make(HotKeyCombo{keyK, control | option}, [] {});
  ASSERT_NE(granted, nullptr);
  EXPECT_EQ(granted->id(), last - 1);
  // A free combination all the same: the counter is at its end.
  EXPECT_EQ(HotKey::make(HotKeyCombo{keyJ, control | option}, [] {}), nullptr);
  EXPECT_EQ(HotKey::nextId(), last);
  granted.reset();
  HotKey::setNextIdForTesting(saved);
}

TEST_F(HotKeysOnX11, TheLayoutFollowsTheServersKeymapAndShortcutsSurviveItsChange) {
  changedLayout_ = true;
  const auto setLayout = [](const char* name) {
    QProcess::execute(QStringLiteral("setxkbmap"), {QString::fromLatin1(name)});
  };
  setLayout("us");
  KeyboardLayout::useSystemLayout();
  EXPECT_TRUE(waitFor([] { return KeyboardLayout::character(6) == QStringLiteral("z"); }));

  int runs = 0;
  auto hotKey = HotKey::make(HotKeyCombo{keyK, command | option}, [&] { ++runs; });
  ASSERT_NE(hotKey, nullptr);
  setLayout("de");
  // The key right of left Shift now types y.
  EXPECT_TRUE(waitFor([] { return KeyboardLayout::character(6) == QStringLiteral("y"); }));
  EXPECT_EQ(KeyboardLayout::displayName(16), QStringLiteral("Z"));
  press("ctrl+alt+k");
  EXPECT_TRUE(waitFor([&] { return runs == 1; }));

  setLayout("us");
  EXPECT_TRUE(waitFor([] { return KeyboardLayout::character(6) == QStringLiteral("z"); }));
}

}  // namespace
}  // namespace vuro
