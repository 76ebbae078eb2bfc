#pragma once

// The stops Tab visits in a shown window, for tests of the reading order.
// Header-only: the interface and widget suites use it.

#include <QAbstractButton>
#include <QApplication>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace tokvane::testing {

// What a stop is called in a chain: a button's text, else its accessible
// name, else its class (so a container that takes the focus shows as one).
inline QString stopName(const QWidget& stop) {
  if (const auto* button = qobject_cast<const QAbstractButton*>(&stop); button && !button->text().isEmpty()) {
    return button->text();
  }
  if (!stop.accessibleName().isEmpty()) return stop.accessibleName();
  return QString::fromLatin1(stop.metaObject()->className());
}

// Activates `window`, puts the focus on `first` and presses Tab until the
// focus comes back to it: the names of the stops on the way, `first`'s
// first. Stops after `limit` presses, naming the loop it is caught in.
inline QStringList tabChain(QWidget& window, QWidget& first, int limit = 40) {
  QApplication::setActiveWindow(&window);
  (void)QTest::qWaitForWindowActive(&window);
  first.setFocus(Qt::OtherFocusReason);
  QStringList names;
  if (!first.hasFocus()) return names;
  names.append(stopName(first));
  for (int i = 0; i < limit; ++i) {
    QWidget* at = QApplication::focusWidget();
    QTest::keyClick(at != nullptr ? at : &window, Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    if (next == &first) return names;
    names.append(next != nullptr ? stopName(*next) : QStringLiteral("(nothing)"));
    if (next == at) return names;
  }
  names.append(QStringLiteral("(no way back)"));
  return names;
}

}  // namespace tokvane::testing
