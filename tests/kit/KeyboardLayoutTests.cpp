/*
 * Tests the position table between macOS and X key codes, then the layout-driven character,
 * display name and reverse lookup. Layout tests choose a layout by name, with an optional variant,
 * and restore the system layout in TearDown. With no layout at all nothing is typed and names fall
 * back to '#' and the code, except fixed names like Space.
 */
#include <gtest/gtest.h>

#include <set>

#include "VuroHotkey/KeyPositions.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"

namespace vuro {
namespace {

// Each row checks the table in both directions at once.
TEST(KeyPositions, KnownKeysSitWhereTheXServerNumbersThem) {
  const struct {
    quint16 mac;
    quint8 x;
    const char* key;
  } cases[] = {
      {0, 38, "A"},          {9, 55, "V"},         {6, 52, "Z"},        {16, 29, "Y"},      {12, 24, "Q"},
      {18, 10, "1"},         {29, 19, "0"},        {50, 49, "`"},       {10, 94, "ISO <>"}, {42, 51, "\\"},
      {36, 36, "Return"},    {48, 23, "Tab"},      {49, 65, "Space"},   {51, 22, "Delete"}, {53, 9, "Escape"},
      {117, 119, "Forward"}, {123, 113, "Left"},   {124, 114, "Right"}, {125, 116, "Down"}, {126, 111, "Up"},
      {122, 67, "F1"},       {111, 96, "F12"},     {105, 191, "F13"},   {90, 198, "F20"},   {115, 110, "Home"},
      {119, 115, "End"},     {116, 112, "PgUp"},   {121, 117, "PgDn"},  {82, 90, "KP0"},    {76, 104, "KP Enter"},
      {55, 37, "Command"},   {59, 133, "Control"}, {58, 64, "Option"},  {56, 50, "Shift"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyPositions::xKeyCode(c.mac), c.x) << c.key;
    EXPECT_EQ(KeyPositions::macKeyCode(c.x), c.mac) << c.key;
  }
}

// Every mac code below 256 with an X position must map to an X code of at least 8, no X code may
// serve two mac codes, and the reverse lookup must give back the mac code, so each table entry is
// one-to-one.
TEST(KeyPositions, EveryKeyOfTheTableMapsBackToItself) {
  std::set<quint8> xCodes;
  int keys = 0;
  for (quint32 mac = 0; mac < 256; ++mac) {
    const auto x = KeyPositions::xKeyCode(mac);
    if (!x) continue;
    ++keys;
    EXPECT_GE(*x, 8) << mac;  // X never numbers a key below 8
    EXPECT_TRUE(xCodes.insert(*x).second) << "two keys on X code " << int(*x);
    EXPECT_EQ(KeyPositions::macKeyCode(*x), mac);
  }
  // Every letter, digit, F-key, arrow and keypad key of the full board.
  EXPECT_GE(keys, 110);
}

// Both lookups give nullopt off the table, even past a byte: 0x10000 + 38 is refused rather than
// cut down to X code 38.
TEST(KeyPositions, CodesOutsideTheTableHaveNoPosition) {
  for (quint32 mac : {52u, 63u, 93u, 102u, 127u, 128u, 200u, 0xFFFFu, 0x10000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(KeyPositions::xKeyCode(mac), std::nullopt) << mac;
  }
  for (quint32 x : {0u, 7u, 8u, 255u, 256u, 0x10000u + 38u}) {
    EXPECT_EQ(KeyPositions::macKeyCode(x), std::nullopt) << x;
  }
}

// Each case picks its layout by name, as the machine's own does not count.
class KeyboardLayoutTest : public ::testing::Test {
 protected:
  void TearDown() override { KeyboardLayout::useSystemLayout(); }
};

// character() gives what the key types in the active layout: the same code 0 types a on the US
// board but q on the French one, and dead keys give their accent.
TEST_F(KeyboardLayoutTest, KeysTypeTheLayoutsCharacters) {
  const struct {
    const char* layout;
    quint16 key;
    const char* text;
  } cases[] = {
      {"us", 0, "a"},  {"us", 6, "z"},  {"us", 16, "y"}, {"us", 12, "q"}, {"us", 18, "1"}, {"us", 41, ";"},
      {"us", 50, "`"}, {"us", 43, ","}, {"de", 6, "y"},  {"de", 16, "z"}, {"de", 41, "ö"}, {"de", 33, "ü"},
      {"de", 0, "a"},  {"fr", 0, "q"},  {"fr", 12, "a"}, {"fr", 13, "z"}, {"fr", 6, "w"},  {"fr", 18, "&"},
      {"fr", 19, "é"}, {"fr", 46, ","}, {"de", 50, "^"}, {"de", 24, "´"}, {"fr", 33, "^"},
  };
  // The last three are dead keys: they show the accent they add.
  for (const auto& c : cases) {
    KeyboardLayout::useNamedLayout(QString::fromLatin1(c.layout));
    EXPECT_EQ(KeyboardLayout::character(c.key), QString::fromUtf8(c.text)) << c.layout << " key " << c.key;
  }
}

// Keys typing control characters or no text at all give nullopt, as do codes with no key.
TEST_F(KeyboardLayoutTest, KeysThatTypeNoTextHaveNoCharacter) {
  for (const char* layout : {"us", "de", "fr"}) {
    KeyboardLayout::useNamedLayout(QString::fromLatin1(layout));
    // Return, Tab, Delete and Escape type control characters; arrows, F-keys
    // and modifiers none; 52 and 200 are on no board.
    for (quint16 key : {36, 48, 51, 53, 117, 123, 126, 122, 105, 55, 56, 52, 200}) {
      EXPECT_EQ(KeyboardLayout::character(key), std::nullopt) << layout << " key " << key;
    }
  }
}

// displayName takes the fixed table first (↩, arrows, F-keys, Space) and otherwise the layout's
// character in upper case. With neither it falls back to '#' and the code: 55 is a modifier with
// no character, so it reads #55.
TEST_F(KeyboardLayoutTest, DisplayNamesUseTheFixedTableThenTheLayout) {
  const struct {
    const char* layout;
    quint16 key;
    const char* name;
  } cases[] = {
      {"us", 0, "A"},     {"de", 6, "Y"},     {"fr", 0, "Q"},    {"de", 41, "Ö"},     {"fr", 19, "É"},
      {"us", 36, "↩"},    {"us", 48, "⇥"},    {"us", 51, "⌫"},   {"us", 53, "⎋"},     {"us", 117, "⌦"},
      {"de", 123, "←"},   {"de", 124, "→"},   {"de", 125, "↓"},  {"de", 126, "↑"},    {"fr", 122, "F1"},
      {"fr", 120, "F2"},  {"fr", 99, "F3"},   {"fr", 118, "F4"}, {"us", 96, "F5"},    {"us", 97, "F6"},
      {"us", 98, "F7"},   {"us", 100, "F8"},  {"us", 101, "F9"}, {"us", 109, "F10"},  {"us", 103, "F11"},
      {"us", 111, "F12"}, {"us", 105, "F13"}, {"us", 90, "F20"}, {"us", 200, "#200"}, {"fr", 52, "#52"},
      {"us", 55, "#55"},
  };
  for (const auto& c : cases) {
    KeyboardLayout::useNamedLayout(QString::fromLatin1(c.layout));
    EXPECT_EQ(KeyboardLayout::displayName(c.key), QString::fromUtf8(c.name)) << c.layout << " key " << c.key;
  }
  for (const char* layout : {"us", "de", "fr"}) {
    KeyboardLayout::useNamedLayout(QString::fromLatin1(layout));
    EXPECT_EQ(KeyboardLayout::displayName(49), QStringLiteral("Space")) << layout;
  }
}

// keyCode finds a key typing the text in either case, so 'V' and 'v' both give 9. Empty text, more
// than one character and text no key types give nullopt, while ' ' finds Space at 49.
TEST_F(KeyboardLayoutTest, KeyCodeFindsTheFirstKeyTypingTheTextInAnyCase) {
  const struct {
    const char* layout;
    const char* text;
    std::optional<quint16> key;
  } cases[] = {
      {"us", "v", 9},  {"us", "V", 9},  {"us", "Q", 12},  {"de", "Q", 12}, {"fr", "Q", 0},
      {"fr", "q", 0},  {"de", "z", 16}, {"de", "Ö", 41},  {"fr", "é", 19}, {"fr", "a", 12},
      {"us", "ö", {}}, {"us", "", {}},  {"us", "ab", {}}, {"us", " ", 49},
  };
  for (const auto& c : cases) {
    KeyboardLayout::useNamedLayout(QString::fromLatin1(c.layout));
    EXPECT_EQ(KeyboardLayout::keyCode(QString::fromUtf8(c.text)), c.key) << c.layout << " '" << c.text << "'";
  }
}

// One pass per way of having no layout: an unknown name, then the system layout offscreen.
TEST_F(KeyboardLayoutTest, WithoutALayoutNothingIsTypedAndNamesFallBackToTheCode) {
  // A name xkbcommon does not know, and the offscreen platform's lack of an
  // X server, both leave no layout.
  for (bool named : {true, false}) {
    if (named) {
      KeyboardLayout::useNamedLayout(QStringLiteral("no-such-layout"));
    } else {
      KeyboardLayout::useSystemLayout();
    }
    EXPECT_EQ(KeyboardLayout::character(0), std::nullopt) << named;
    EXPECT_EQ(KeyboardLayout::displayName(0), QStringLiteral("#0")) << named;
    EXPECT_EQ(KeyboardLayout::displayName(9), QStringLiteral("#9")) << named;
    EXPECT_EQ(KeyboardLayout::displayName(49), QStringLiteral("Space")) << named;
    EXPECT_EQ(KeyboardLayout::keyCode(QStringLiteral("a")), std::nullopt) << named;
  }
}

// The dvorak variant moves letters, so code 1 types o and v is found at 47.
TEST_F(KeyboardLayoutTest, AVariantOfALayoutIsHonoured) {
  KeyboardLayout::useNamedLayout(QStringLiteral("us"), QStringLiteral("dvorak"));
  EXPECT_EQ(KeyboardLayout::character(1), QStringLiteral("o"));  // the S position
  EXPECT_EQ(KeyboardLayout::keyCode(QStringLiteral("v")), 47);   // the . position
}

}  // namespace
}  // namespace vuro
