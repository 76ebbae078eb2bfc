#pragma once

#include <QList>
#include <QPoint>
#include <QRect>

namespace tokvane {

// Where the status menu opens when a host asks for it at `asked` (any
// point a caller on the bus sends, up to the ends of the int range): the
// point itself when a screen holds it, else the nearest point of the screen
// nearest to it. Without screens, the point as asked.
QPoint menuPosition(QPoint asked, const QList<QRect>& screens);

}  // namespace tokvane
