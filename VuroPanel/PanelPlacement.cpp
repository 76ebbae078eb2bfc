#include "VuroPanel/PanelPlacement.hpp"

#include <QVariantList>
#include <algorithm>
#include <cmath>

namespace vuro::PanelPlacement {

namespace {

// Qt's right() and bottom() are one less than the edge for integer
// rectangles; for QRectF they are the edges, used here throughout.
qreal rightEdge(const QRectF& r) { return r.x() + r.width(); }
qreal bottomEdge(const QRectF& r) { return r.y() + r.height(); }

std::optional<double> number(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return value.toDouble();
    case QMetaType::QString: {
      // A settings file in text form gives the numbers back as texts.
      bool ok = false;
      const double parsed = value.toString().trimmed().toDouble(&ok);
      if (ok) return parsed;
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

}  // namespace

QPointF centredOrigin(const QRectF& visible, const QSizeF& size) {
  return {visible.center().x() - size.width() * 0.5, visible.y() + visible.height() * 0.4 - size.height() * 0.5};
}

QPointF originNextTo(const QRectF& anchor, const QSizeF& size, const QRectF& visible) {
  const qreal w = size.width();
  const qreal h = size.height();
  qreal x = anchor.center().x() - w * 0.5;
  qreal y = bottomEdge(anchor) + anchorGap;
  if (y + h > bottomEdge(visible)) y = anchor.y() - anchorGap - h;
  // Kept inside the visible area; a panel wider than the area keeps its
  // right edge on the area's, one taller keeps its top edge on the area's
  // (the top edge is what stays reachable, as on the bottom-up original).
  x = std::min(std::max(x, visible.x()), rightEdge(visible) - w);
  y = std::max(std::min(y, bottomEdge(visible) - h), visible.y());
  return {x, y};
}

QRectF clamp(const QRectF& frame, const QSizeF& minSize, const QRectF& visible) {
  const qreal width = std::min(visible.width(), std::max(frame.width(), minSize.width()));
  const qreal height = std::min(visible.height(), std::max(frame.height(), minSize.height()));
  const qreal x = std::min(rightEdge(visible) - width, std::max(frame.x(), visible.x()));
  const qreal y = std::min(bottomEdge(visible) - height, std::max(frame.y(), visible.y()));
  return {x, y, width, height};
}

QString screenKey(const QString& name, const QSizeF& size) {
  return QStringLiteral("%1@%2x%3")
      .arg(name)
      .arg(static_cast<qint64>(std::trunc(size.width())))
      .arg(static_cast<qint64>(std::trunc(size.height())));
}

QString frameKey(const QString& autosaveKey, const QString& screenKey) {
  return autosaveKey + QLatin1Char('.') + screenKey;
}

std::optional<QRectF> storedFrame(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantList && value.typeId() != QMetaType::QStringList) return std::nullopt;
  const QVariantList list = value.toList();
  if (list.size() != 4) return std::nullopt;
  double numbers[4] = {};
  for (qsizetype i = 0; i < 4; ++i) {
    const std::optional<double> n = number(list[i]);
    if (!n || !std::isfinite(*n)) return std::nullopt;
    numbers[i] = *n;
  }
  if (numbers[2] <= 0 || numbers[3] <= 0) return std::nullopt;
  return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

QVariant storedValue(const QRectF& frame) { return QVariantList{frame.x(), frame.y(), frame.width(), frame.height()}; }

std::optional<QRectF> restoredFrame(const std::optional<QRectF>& stored, const QSizeF& minSize, const QRectF& visible) {
  if (!stored) return std::nullopt;
  if (visible.width() < minSize.width() || visible.height() < minSize.height()) return std::nullopt;
  return clamp(*stored, minSize, visible);
}

}  // namespace vuro::PanelPlacement
