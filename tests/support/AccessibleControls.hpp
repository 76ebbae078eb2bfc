#pragma once

// What a screen reader reaches with the keyboard in a window: every shown,
// focusable element of its accessibility tree, with its role and name. For
// the tests that every control there has a name of its own.

#include <QAccessible>
#include <QStringList>
#include <QWidget>
#include <ostream>
#include <vector>

namespace tokvane::testing {

struct AccessibleControl {
  QAccessible::Role role = QAccessible::NoRole;
  QString name;

  friend bool operator==(const AccessibleControl&, const AccessibleControl&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const AccessibleControl& control) {
  return out << "{role 0x" << std::hex << control.role << std::dec << ", \"" << control.name.toStdString() << "\"}";
}

namespace detail {
inline void collectControls(QAccessibleInterface* element, std::vector<AccessibleControl>& found, int depth) {
  if (element == nullptr || depth > 60) return;
  const QAccessible::State state = element->state();
  if (state.invisible) return;
  if (state.focusable && depth > 0) found.push_back({element->role(), element->text(QAccessible::Name)});
  for (int i = 0; i < element->childCount(); ++i) collectControls(element->child(i), found, depth + 1);
}
}  // namespace detail

// The shown focusable elements under `window`, depth first (not the window).
inline std::vector<AccessibleControl> focusableControls(QWidget* window) {
  std::vector<AccessibleControl> found;
  detail::collectControls(QAccessible::queryAccessibleInterface(window), found, 0);
  return found;
}

// The names that are empty or that more than one of `controls` carries.
inline QStringList emptyOrRepeatedNames(const std::vector<AccessibleControl>& controls) {
  QStringList names;
  QStringList bad;
  for (const AccessibleControl& control : controls) {
    if (control.name.trimmed().isEmpty() && !bad.contains(QStringLiteral("(empty)"))) bad << QStringLiteral("(empty)");
    else if (names.contains(control.name) && !bad.contains(control.name)) bad << control.name;
    names << control.name;
  }
  return bad;
}

}  // namespace tokvane::testing
