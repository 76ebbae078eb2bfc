/*
 * Stores a control's focus-frame corner radius as a widget property, and has the owner's style
 * draw PE_FrameFocusRect around a given rectangle.
 */
#include "VuroTheme/FocusFrame.hpp"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

namespace vuro::FocusFrame {

void setRadius(QWidget& control, qreal radius) { control.setProperty(radiusProperty, radius); }

void paint(QPainter& painter, const QWidget& owner, const QRect& shape) {
  QStyleOptionFocusRect option;
  // State and palette come from owner; only the rectangle is replaced.
  option.initFrom(&owner);
  option.rect = shape;
  owner.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, &owner);
}

}  // namespace vuro::FocusFrame
