#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <limits>

#include "VuroHotkey/HotKey.hpp"
#include "VuroHotkey/X11Keyboard.hpp"
#include "VuroHotkey/XcbGrab.hpp"

namespace vuro {
namespace {

TEST(XcbGrab, EveryLockStateIsGrabbedOnce) {
  const auto variants = XcbGrab::lockVariants();
  EXPECT_EQ(variants,
            (std::array<quint16, 4>{0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2}));
}

TEST(XcbGrab, CarbonModifiersBecomeXModifiers) {
  const struct {
    quint32 carbon;
    quint16 x;
  } cases[] = {
      {0, 0},
      {HotKeyCombo::commandMask, XCB_MOD_MASK_CONTROL},
      {HotKeyCombo::controlMask, XCB_MOD_MASK_4},
      {HotKeyCombo::optionMask, XCB_MOD_MASK_1},
      {HotKeyCombo::shiftMask, XCB_MOD_MASK_SHIFT},
      {0x300, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT},
      {0x1B00, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_4 | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT},
      {0x1 | 0x400 | 0x80000, 0},  // no modifier bits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(XcbGrab::xModifiers(c.carbon), c.x) << std::hex << c.carbon;
  }
}

TEST(XcbGrab, APressMatchesWhateverTheLocksAndButtons) {
  const quint16 controlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
  for (const quint16 variant : XcbGrab::lockVariants()) {
    EXPECT_EQ(XcbGrab::significantModifiers(controlShift | variant), controlShift) << variant;
    EXPECT_EQ(XcbGrab::significantModifiers(controlShift | variant | XCB_BUTTON_MASK_1), controlShift) << variant;
  }
  // AltGr (Mod5) and the rest still count.
  EXPECT_EQ(XcbGrab::significantModifiers(XCB_MOD_MASK_5 | XCB_MOD_MASK_2), XCB_MOD_MASK_5);
}

// Offscreen there is no X server: every registration is refused, silently,
// and still uses up its identifier.
TEST(HotKey, WithoutAnXServerRegistrationIsRefusedAndUsesUpItsIdentifier) {
  const quint32 before = HotKey::nextId();
  int runs = 0;
  EXPECT_EQ(HotKey::make(HotKeyCombo::commandShiftV(), [&] { ++runs; }), nullptr);
  EXPECT_EQ(HotKey::make(HotKeyCombo{49, HotKeyCombo::optionMask}, [&] { ++runs; }), nullptr);
  EXPECT_EQ(HotKey::make(HotKeyCombo{0xFFFF, 0}, {}), nullptr);  // and no crash on a key off the table
  EXPECT_EQ(HotKey::nextId(), before + 3);
  EXPECT_EQ(runs, 0);
  // The event filter went in all the same, for the registrations to come.
  EXPECT_TRUE(x11keyboard::isWatching());
}

TEST(HotKey, OnceTheIdentifiersAreUsedUpRegistrationIsRefusedWithoutWrapping) {
  const quint32 saved = HotKey::nextId();
  constexpr quint32 last = std::numeric_limits<quint32>::max();
  HotKey::setNextIdForTesting(last - 1);
  EXPECT_EQ(HotKey::make(HotKeyCombo::commandShiftV(), {}), nullptr);
  EXPECT_EQ(HotKey::nextId(), last);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_EQ(HotKey::make(HotKeyCombo::commandShiftV(), {}), nullptr);
    EXPECT_EQ(HotKey::nextId(), last);  // never on to 0 and the live ones
  }
  HotKey::setNextIdForTesting(saved);
}

}  // namespace
}  // namespace vuro
