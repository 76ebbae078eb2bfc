#pragma once

#include <QRect>

#include "VuroDesktop/FocusRadius.hpp"

class QPainter;
class QWidget;

namespace vuro {

// How the kit's painted controls show the keyboard focus: they ask their
// style for its focus frame (QStyle::PE_FrameFocusRect), so the focus looks
// the same as on the application's other controls. The style decides whether
// it shows: Qt's styles draw it only while the window is worked with the
// keyboard, and the application's style draws its focus ring there.
namespace FocusFrame {

// The widget property through which a control tells the style the corner
// radius of the face its frame goes around (a real number, in pixels; the
// style picks one when it is not set).
inline constexpr const char* radiusProperty = FocusRadius::property;

// Sets `control`'s corner radius for its focus frame (see radiusProperty).
void setRadius(QWidget& control, qreal radius);

// Asks `owner`'s style to draw the focus frame of `owner` around `shape`
// with `painter`, which may paint another widget (a field that frames the
// text edit holding the focus).
void paint(QPainter& painter, const QWidget& owner, const QRect& shape);

}  // namespace FocusFrame

}  // namespace vuro
