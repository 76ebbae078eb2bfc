/*
 * Converts shortcuts between Qt's modifier flags, the stored Carbon-style masks, display text and
 * JSON. One fixed modifier table gives both the names and their display order, and fromJson checks
 * each number before it builds a combination.
 */
#include "VuroHotkey/HotKeyCombo.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "VuroHotkey/KeyboardLayout.hpp"

namespace vuro {

namespace {

struct ModifierName {
  quint32 mask;
  const char* name;
};

// The fixed order the names are shown in.
constexpr std::array<ModifierName, 4> modifierOrder{{
    {HotKeyCombo::controlMask, "Super"},
    {HotKeyCombo::optionMask, "Alt"},
    {HotKeyCombo::shiftMask, "Shift"},
    {HotKeyCombo::commandMask, "Ctrl"},
}};

std::optional<quint32> wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // Bounds are 0 to 4294967295 inclusive: 4294967296 or -1 is refused, as are NaN and infinity.
  if (!std::isfinite(number) || number < 0 || number > double(std::numeric_limits<quint32>::max())) {
    return std::nullopt;
  }
  // A fraction such as 9.5 is refused rather than rounded to some key.
  if (std::floor(number) != number) return std::nullopt;
  return quint32(number);
}

}  // namespace

HotKeyCombo HotKeyCombo::commandShiftV() { return {9, commandMask | shiftMask}; }

quint32 HotKeyCombo::carbonFlags(Qt::KeyboardModifiers flags) {
  quint32 mask = 0;
  if (flags.testFlag(Qt::ControlModifier)) mask |= commandMask;
  if (flags.testFlag(Qt::ShiftModifier)) mask |= shiftMask;
  if (flags.testFlag(Qt::AltModifier)) mask |= optionMask;
  // Meta maps to the control bit, which modifierNames shows as Super.
  if (flags.testFlag(Qt::MetaModifier)) mask |= controlMask;
  return mask;
}

QStringList modifierNames(quint32 carbonModifiers) {
  QStringList names;
  for (const auto& modifier : modifierOrder) {
    // Bits outside the four masks get no name.
    if ((carbonModifiers & modifier.mask) != 0) names << QString::fromLatin1(modifier.name);
  }
  return names;
}

QString HotKeyCombo::displayString() const {
  QStringList parts = modifierNames(modifiers);
  // A stored code too large for a key is shown as its number, not cut down
  // to some other key.
  parts << (keyCode <= 0xFFFF ? KeyboardLayout::displayName(quint16(keyCode)) : QStringLiteral("#%1").arg(keyCode));
  return parts.join(QLatin1Char('+'));
}

QJsonObject HotKeyCombo::toJson() const {
  // qint64 carries the whole 32-bit range into the JSON number, which a double holds exactly.
  return QJsonObject{{QStringLiteral("keyCode"), qint64(keyCode)}, {QStringLiteral("modifiers"), qint64(modifiers)}};
}

std::optional<HotKeyCombo> HotKeyCombo::fromJson(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const auto keyCode = wholeNumber(object.value(QStringLiteral("keyCode")));
  const auto modifiers = wholeNumber(object.value(QStringLiteral("modifiers")));
  // A missing key reads as an undefined value, which wholeNumber refuses.
  if (!keyCode || !modifiers) return std::nullopt;
  return HotKeyCombo{*keyCode, *modifiers};
}

}  // namespace vuro
