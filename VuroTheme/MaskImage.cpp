/*
 * Builds a small rounded square and draws it stretched to any rectangle as nine pieces: fixed
 * corners, stretched edges and middle. Each mask is made for one device pixel ratio; drawing on a
 * device with another ratio builds a fresh mask for that ratio and draws that one.
 */
#include "VuroTheme/MaskImage.hpp"

#include <QPainterPath>
#include <cmath>

namespace vuro {

MaskImage MaskImage::roundedRect(qreal cornerRadius, qreal devicePixelRatio) {
  // The radius is rounded and clamped at 0: radius 14 gives side 29, with 14-pixel corners and a
  // one-pixel middle row and column to stretch.
  const int r = std::max(0, int(std::lround(cornerRadius)));
  const int side = 2 * r + 1;
  MaskImage mask;
  // The pixel size scales with the ratio: side 29 at ratio 2 becomes 58×58.
  mask.image = QImage(QSize(side, side) * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
  mask.image.setDevicePixelRatio(devicePixelRatio);
  mask.image.fill(Qt::transparent);
  QPainter painter(&mask.image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawRoundedRect(QRectF(0, 0, side, side), r, r);
  painter.end();
  // The insets are in logical pixels, equal to the rounded radius.
  mask.capInsets = QMargins(r, r, r, r);
  mask.cornerRadius = cornerRadius;
  return mask;
}

void MaskImage::draw(QPainter& painter, const QRect& target) const {
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  // A mismatched ratio builds a whole new mask on every call.
  if (!qFuzzyCompare(ratio, image.devicePixelRatio())) {
    roundedRect(cornerRadius, ratio).draw(painter, target);
    return;
  }
  // Nine pieces: the corners as they are, the edges stretched along their
  // length, the middle both ways. Source rectangles are in image pixels.
  const qreal r = image.devicePixelRatio();
  const qreal sw = image.width(), sh = image.height();
  // Source cuts are scaled to image pixels; target cuts below stay in logical pixels.
  const qreal sl = capInsets.left() * r, st = capInsets.top() * r;
  const qreal sr = capInsets.right() * r, sb = capInsets.bottom() * r;
  const qreal sx[] = {0, sl, sw - sr, sw};
  const qreal sy[] = {0, st, sh - sb, sh};
  // For a target narrower than both insets, the middle column has negative width and is skipped,
  // and the corner pieces overlap.
  const qreal tx[] = {qreal(target.left()), target.left() + qreal(capInsets.left()),
                      target.left() + target.width() - qreal(capInsets.right()), qreal(target.left() + target.width())};
  const qreal ty[] = {qreal(target.top()), target.top() + qreal(capInsets.top()),
                      target.top() + target.height() - qreal(capInsets.bottom()),
                      qreal(target.top() + target.height())};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      const QRectF from(QPointF(sx[column], sy[row]), QPointF(sx[column + 1], sy[row + 1]));
      const QRectF to(QPointF(tx[column], ty[row]), QPointF(tx[column + 1], ty[row + 1]));
      // Skips zero-size pieces; radius 0 gives side 1 and zero insets, so only the middle piece is
      // drawn, stretched over the whole target.
      if (from.isEmpty() || to.isEmpty()) continue;
      painter.drawImage(to, image, from);
    }
  }
}

// Logical size, so 2r+1 at any ratio.
QSize MaskImage::size() const { return image.deviceIndependentSize().toSize(); }

}  // namespace vuro
