/*
 * Pins HotKeyCombo's behaviour: how Qt modifier flags become its mask bits, how those bits are
 * named and ordered in text, how a key code and mask are shown under a fixed US layout, and the
 * JSON form with its strict decoding. The display test swaps in a named layout in SetUp and
 * returns to the system one in TearDown, so key names do not depend on the machine running it.
 * Most tests run a table of cases through one loop and stream the input, so a failing row can be
 * told apart.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "VuroHotkey/HotKeyCombo.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"

namespace vuro {
namespace {

// Short names for the four mask bits, used to build expected values; the cases below show that
// command|shift equals 0x300 and all four together 0x1B00.
constexpr quint32 command = HotKeyCombo::commandMask, shift = HotKeyCombo::shiftMask, option = HotKeyCombo::optionMask,
                  control = HotKeyCombo::controlMask;

// The mapping crosses names: Qt's Control becomes command and Meta becomes control. Keypad and
// GroupSwitch add nothing, so Keypad|Alt gives the same as Alt alone.
TEST(HotKeyCombo, CarbonFlagsFollowQtsModifierConventionAndIgnoreTheRest) {
  const struct {
    Qt::KeyboardModifiers flags;
    quint32 carbon;
  } cases[] = {
      {Qt::NoModifier, 0},
      {Qt::ControlModifier, command},
      {Qt::ShiftModifier, shift},
      {Qt::AltModifier, option},
      {Qt::MetaModifier, control},
      {Qt::ControlModifier | Qt::ShiftModifier, 0x300},
      {Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier, 0x1B00},
      {Qt::KeypadModifier | Qt::GroupSwitchModifier, 0},
      {Qt::KeypadModifier | Qt::AltModifier, option},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HotKeyCombo::carbonFlags(c.flags), c.carbon) << c.flags.toInt();
  }
}

// Whatever set of bits is passed, names come out in the order Super, Alt, Shift, Ctrl, and bits
// outside the four masks are dropped rather than named.
TEST(HotKeyCombo, ModifierNamesComeInTheFixedOrder) {
  EXPECT_EQ(modifierNames(command | shift | option | control), (QStringList{"Super", "Alt", "Shift", "Ctrl"}));
  EXPECT_EQ(modifierNames(command | control), (QStringList{"Super", "Ctrl"}));
  EXPECT_EQ(modifierNames(shift | option), (QStringList{"Alt", "Shift"}));
  EXPECT_TRUE(modifierNames(0).isEmpty());
  EXPECT_TRUE(modifierNames(0x1 | 0x400 | 0x80000).isEmpty());  // bits that are no modifier
}

// Pins the US layout for each test and restores the system layout afterwards, so a later test does
// not inherit it.
class HotKeyComboOnUS : public ::testing::Test {
 protected:
  void SetUp() override { KeyboardLayout::useNamedLayout(QStringLiteral("us")); }
  void TearDown() override { KeyboardLayout::useSystemLayout(); }
};

// Modifier names come first, joined by '+', then the key: a letter from the layout, a fixed symbol
// such as ↩ for 36, 'Space' for 49, or '#' and the decimal code for any code that names no key.
// That includes 0x10000 and the largest quint32, which must not be cut down to a small code.
TEST_F(HotKeyComboOnUS, DisplayStringJoinsModifierNamesAndTheKeysName) {
  const struct {
    HotKeyCombo combo;
    const char* text;
  } cases[] = {
      {{36, command | shift | option | control}, "Super+Alt+Shift+Ctrl+↩"},
      {{49, 0}, "Space"},
      {{9, 0x1100}, "Super+Ctrl+V"},
      {HotKeyCombo::commandShiftV(), "Shift+Ctrl+V"},
      {{122, option}, "Alt+F1"},
      {{0, 0}, "A"},
      {{200, command}, "Ctrl+#200"},
      {{0x10000, 0}, "#65536"},  // too large for a key: its number, not key 0
      {{0xFFFFFFFF, shift}, "Shift+#4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.combo.displayString(), QString::fromUtf8(c.text)) << c.text;
  }
}

// Dropping shift or moving to key 8 gives an unequal combo, so equality compares both the key code
// and the whole mask.
TEST(HotKeyCombo, CommandShiftVIsTheKeyRightOfCWithCommandAndShift) {
  EXPECT_EQ(HotKeyCombo::commandShiftV(), (HotKeyCombo{9, 0x300}));
  EXPECT_NE(HotKeyCombo::commandShiftV(), (HotKeyCombo{9, 0x100}));
  EXPECT_NE(HotKeyCombo::commandShiftV(), (HotKeyCombo{8, 0x300}));
}

// The compact JSON holds exactly two integer fields, 768 being command|shift. Each round trip is
// checked on the object and again after writing to text and parsing back, so even 0xFFFFFFFF must
// survive JSON's number form exactly.
TEST(HotKeyCombo, EncodesBothFieldsAndDecodesToAnEqualValue) {
  const QJsonObject json = HotKeyCombo::commandShiftV().toJson();
  EXPECT_EQ(QJsonDocument(json).toJson(QJsonDocument::Compact), QByteArray(R"({"keyCode":9,"modifiers":768})"));
  for (const HotKeyCombo combo : {HotKeyCombo::commandShiftV(), HotKeyCombo{0, 0}, HotKeyCombo{126, 0x1B00},
                                  HotKeyCombo{0xFFFFFFFF, 0xFFFFFFFF}}) {
    EXPECT_EQ(HotKeyCombo::fromJson(combo.toJson()), combo) << combo.keyCode;
    // Through text as well, as the settings file holds it.
    const auto reread = QJsonDocument::fromJson(QJsonDocument(combo.toJson()).toJson()).object();
    EXPECT_EQ(HotKeyCombo::fromJson(reread), combo) << combo.keyCode;
  }
}

// fromJson gives nullopt unless both fields are present numbers that are whole and fit in quint32:
// strings, null, booleans, arrays, negatives, fractions, 2^32 and 1e20 are all refused. Values
// that are not objects are refused too, while extra keys are ignored.
TEST(HotKeyCombo, DecodingRefusesMissingAndNonNumericAndOutOfRangeFields) {
  const char* refused[] = {
      R"({"modifiers": 768})",
      R"({"keyCode": 9})",
      R"({})",
      R"({"keyCode": "9", "modifiers": 768})",
      R"({"keyCode": 9, "modifiers": null})",
      R"({"keyCode": true, "modifiers": 768})",
      R"({"keyCode": [9], "modifiers": 768})",
      R"({"keyCode": -1, "modifiers": 768})",
      R"({"keyCode": 9, "modifiers": -256})",
      R"({"keyCode": 9.5, "modifiers": 768})",
      R"({"keyCode": 9, "modifiers": 768.25})",
      R"({"keyCode": 4294967296, "modifiers": 768})",
      R"({"keyCode": 9, "modifiers": 1e20})",
  };
  for (const char* text : refused) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // ASSERT stops the test if the text itself did not parse to an object, so each refusal checked
    // below is fromJson's own.
    ASSERT_TRUE(document.isObject()) << text;
    EXPECT_EQ(HotKeyCombo::fromJson(document.object()), std::nullopt) << text;
  }
  // Not an object at all.
  for (const QJsonValue& value :
       {QJsonValue(QStringLiteral("Shift+Ctrl+V")), QJsonValue(9), QJsonValue(), QJsonValue(QJsonArray{9, 768})}) {
    EXPECT_EQ(HotKeyCombo::fromJson(value), std::nullopt);
  }
  // The largest values and fields beyond the two are fine.
  EXPECT_EQ(
      HotKeyCombo::fromJson(QJsonDocument::fromJson(R"({"keyCode": 4294967295, "modifiers": 0, "x": 1})").object()),
      (HotKeyCombo{0xFFFFFFFF, 0}));
}

}  // namespace
}  // namespace vuro
