/*
 * Gives top-level widgets an accessible role through a dynamic property. An accessibility factory,
 * installed on the first call, reads that property whenever Qt builds an accessible interface for
 * a widget.
 */
#include "VuroTheme/AccessibleWindow.hpp"

#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace vuro {

namespace {

constexpr const char* roleProperty = "vuroAccessibleWindowRole";

// Returns null, leaving the object to Qt's other factories, for anything that is not a window
// widget or has no role property set.
QAccessibleInterface* windowFactory(const QString&, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr || !widget->isWindow()) return nullptr;
  const QVariant role = widget->property(roleProperty);
  if (!role.isValid()) return nullptr;
  return new QAccessibleWidget(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void setAccessibleWindowRole(QWidget* window, QAccessible::Role role) {
  // The function-local static runs the lambda once, so the factory is installed on the first call
  // only, however many windows are set up.
  static const bool installed = [] {
    QAccessible::installFactory(windowFactory);
    return true;
  }();
  (void)installed;
  // Stored as an int, which the factory casts back to a role.
  window->setProperty(roleProperty, static_cast<int>(role));
}

}  // namespace vuro
