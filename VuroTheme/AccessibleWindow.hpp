#pragma once

#include <QAccessible>

class QWidget;

namespace vuro {

// Makes a screen reader find `window`, a top-level widget, as a window (or
// a dialog, per `role`) with its title as its name, so that it is announced
// when it opens. Qt reads a plain top-level QWidget as a filler, which a
// screen reader passes over. Call before anything asks for the window's
// accessibility (in its constructor).
void setAccessibleWindowRole(QWidget* window, QAccessible::Role role = QAccessible::Window);

}  // namespace vuro
