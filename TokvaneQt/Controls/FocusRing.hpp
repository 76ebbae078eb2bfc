#pragma once

#include <QColor>
#include <QPalette>
#include <QRectF>

#include "VuroDesktop/FocusRadius.hpp"

class QPainter;
class QWidget;

namespace tokvane {

// The one ring that shows which control holds the keyboard focus, drawn by
// every focusable control of both programs (the programs' style draws it for
// Qt's own controls and for the kit's, which ask the style for their focus
// frame).
//
// It shows only while the user works the window with the keyboard: a Tab, a
// shortcut or a key pressed in a control turns it on for that window, a
// mouse press or the window showing turns it off (Qt's
// WA_KeyboardFocusChange window attribute, which `watchInput` keeps), so a
// click never leaves a ring behind.
namespace FocusRing {

// The room a control keeps around its face for the ring, on each side.
constexpr qreal room = 3.0;
// The ring's stroke width.
constexpr qreal strokeWidth = 2.0;
// The corner radius of the ring when its control names none.
constexpr qreal defaultRadius = 6.0;
// The widget property through which a control that draws its ring through
// the style names the corner radius of its face.
inline constexpr const char* radiusProperty = vuro::FocusRadius::property;

// Whether `widget` shows its ring now: it holds the keyboard focus and its
// window is being worked with the keyboard.
bool isShown(const QWidget& widget);

// The ring's colour in `palette`: the accent as text takes it (its link
// colour), opaque, which stands out on light and dark windows alike.
QColor color(const QPalette& palette);

// Paints the ring just inside `bounds`: a rounded rectangle whose corners
// have `radius` at the ring's outer edge.
void paint(QPainter& painter, const QRectF& bounds, qreal radius, const QPalette& palette);

// Paints `widget`'s ring inside `bounds` when it is shown (see `isShown`).
void paintFor(QPainter& painter, const QWidget& widget, const QRectF& bounds, qreal radius);

// Starts keeping the windows' keyboard state from the application's input
// (once; later calls do nothing). Both programs call it at start through
// their style; a test of the ring calls it itself.
void watchInput();

}  // namespace FocusRing

}  // namespace tokvane
