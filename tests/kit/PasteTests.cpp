/*
 * Tests the pieces of pasting. These are the key events that make a paste, the choice of the V
 * key's code from the keyboard layout, and the check for held modifiers in a key bitmap. It also
 * tests the paste service, which on the offscreen platform sends nothing but still writes the
 * clipboard.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "VuroHotkey/KeyboardLayout.hpp"
#include "VuroPaste/Accessibility.hpp"
#include "VuroPaste/LayoutKeys.hpp"
#include "VuroPaste/PasteKeys.hpp"
#include "VuroPaste/PasteService.hpp"

namespace vuro {
namespace {

using PasteKeys::KeyEvent;

TEST(PasteKeys, ThePasteIsControlAroundVOrNothingAtAll) {
  struct Case {
    const char* what;
    std::optional<quint8> control;
    std::optional<quint8> v;
    std::vector<KeyEvent> expected;
  };
  const Case cases[] = {
      {"both keys", 37, 55, {{37, true}, {55, true}, {55, false}, {37, false}}},
      {"another layout's v", 105, 60, {{105, true}, {60, true}, {60, false}, {105, false}}},
      {"no v key", 37, std::nullopt, {}},
      {"no control key", std::nullopt, 55, {}},
      {"key code 0 is no key", 37, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // pasteEvents gives press control, press v, release v, release control, in that order. It
    // gives an empty list when either code is missing or v is 0.
    const std::vector<KeyEvent> events = PasteKeys::pasteEvents(c.control, c.v);
    EXPECT_EQ(events, c.expected);
    // Whatever the list, each press is followed by its release.
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (!events[i].press) continue;
      bool released = false;
      // For each press, scans the later events for the same key being released.
      for (std::size_t j = i + 1; j < events.size(); ++j) released |= events[j] == KeyEvent{events[i].keyCode, false};
      EXPECT_TRUE(released) << int(events[i].keyCode);
    }
  }
}

TEST(PasteKeys, VComesFromTheLayoutElseFromItsPosition) {
  struct Case {
    const char* layout;
    const char* variant;
    quint8 expected;
  };
  const Case cases[] = {
      {"us", "", 55},
      {"de", "", 55},
      {"fr", "", 55},
      // Dvorak puts "v" where the US board has the full stop.
      {"us", "dvorak", 60},
      // No key types "v": the V key's position.
      {"ru", "", 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.variant);
    // useNamedLayout changes a layout used by the whole process, so the system layout is put back
    // at the end. vKeyCode takes the layout's code when there is one, such as 60 under Dvorak, and
    // falls back to 55 when vKey gives nullopt, as under ru.
    KeyboardLayout::useNamedLayout(QString::fromLatin1(c.layout), QString::fromLatin1(c.variant));
    EXPECT_EQ(PasteKeys::vKeyCode(LayoutKeys::vKey()), c.expected);
  }
  KeyboardLayout::useNamedLayout(QStringLiteral("ru"));
  EXPECT_EQ(LayoutKeys::vKey(), std::nullopt);
  KeyboardLayout::useSystemLayout();
}

TEST(PasteKeys, OnlyTheModifierKeysCountAsHeld) {
  // A 256-bit key bitmap: key k is bit k % 8 of byte k / 8, so 105 sets bit 1 of byte 13. Only
  // codes in the modifier list count, so 55 held alone gives false.
  std::array<uint8_t, 32> map{};
  const std::vector<uint8_t> modifiers = {37, 50, 105};
  EXPECT_FALSE(PasteKeys::anyHeld(map, modifiers));
  map[55 / 8] |= 1 << (55 % 8);  // V alone
  EXPECT_FALSE(PasteKeys::anyHeld(map, modifiers));
  map[105 / 8] |= 1 << (105 % 8);  // the right Control
  EXPECT_TRUE(PasteKeys::anyHeld(map, modifiers));
  map = {};
  map[0] = 1;  // key code 0 is no key, whatever the map says
  EXPECT_FALSE(PasteKeys::anyHeld(map, {0}));
}

TEST(PasteService, WithoutAnXServerNothingIsSentAndNothingAsked) {
  // On the offscreen platform nothing is trusted and every paste call returns false, with or
  // without a key code. request() only has to return normally.
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
  EXPECT_FALSE(Accessibility::isTrusted());
  Accessibility::request();
  EXPECT_FALSE(PasteService::paste(std::nullopt));
  EXPECT_FALSE(PasteService::paste(42));
  EXPECT_FALSE(PasteService::sendPasteKeystroke());
}

TEST(PasteService, CopyWritesTheClipboardAndCountsItsWrites) {
  // copy returns a running count of clipboard writes, so each call is one more than the last, even
  // for empty text. Non-ASCII text must come back unchanged.
  const int first = PasteService::copy(QStringLiteral("hello"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
  EXPECT_EQ(PasteService::copy(QStringLiteral("")), first + 1);
  EXPECT_EQ(PasteService::copy(QStringLiteral("wörld")), first + 2);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("wörld"));
}

}  // namespace
}  // namespace vuro
