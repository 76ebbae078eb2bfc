#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <functional>

namespace vuro {

// How the kit draws a named symbol ("gearshape.fill", "magnifyingglass"): the
// application hands in its own symbol set. The painter draws the symbol
// fitted into `rect`, in `tint`.
using SymbolPainter = std::function<void(QPainter&, const QString& symbol, const QRectF& rect, const QColor& tint)>;

}  // namespace vuro
