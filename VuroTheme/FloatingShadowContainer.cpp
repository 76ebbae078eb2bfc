/*
 * Draws a blurred drop shadow for a rounded rectangle inset by the margin, cached as an image that
 * is rebuilt on each resize and copied as it is in paintEvent. updateShadowPath rebuilds both
 * paths and fills the rectangle, shifted down by shadowOffset, into an alpha image at the device
 * pixel ratio. It then blurs that image, draws it into a colour image at shadowOpacity and clears
 * the unshifted rectangle, so nothing shows under the panel.
 */
#include "VuroTheme/FloatingShadowContainer.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vuro {

namespace {

// One pass of a box blur of `radius` pixels along rows (or columns) of an
// 8-bit alpha image; three passes approach a Gaussian.
void boxBlur(QImage& image, int radius, bool alongRows) {
  const int width = image.width(), height = image.height();
  const int lines = alongRows ? height : width;
  const int length = alongRows ? width : height;
  // Each line is copied first because the results are written back in place, while the running sum
  // must read the original values.
  std::vector<int> source(static_cast<size_t>(length));
  const int window = 2 * radius + 1;
  for (int line = 0; line < lines; ++line) {
    auto at = [&](int i) -> uchar& { return alongRows ? image.scanLine(line)[i] : image.scanLine(i)[line]; };
    for (int i = 0; i < length; ++i) source[size_t(i)] = at(i);
    int sum = 0;
    // Primes the window for output 0 over -radius..radius; pixels beyond the image count as zero,
    // so edges fade out. With radius 2 (window 5), the first output is (s0+s1+s2)/5.
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? source[size_t(i)] : 0;
    for (int i = 0; i < length; ++i) {
      // Integer division truncates, so repeated passes can only lose a little alpha, never exceed
      // 255.
      at(i) = uchar(sum / window);
      // Slides the window one step: the sample leaving on the left is subtracted, the one entering
      // on the right is added, when they lie inside the line.
      const int out = i - radius, in = i + radius + 1;
      if (out >= 0) sum -= source[size_t(out)];
      if (in < length) sum += source[size_t(in)];
    }
  }
}

}  // namespace

// updateShadowPath is called directly so the paths and image exist without waiting for a resize
// event.
FloatingShadowContainer::FloatingShadowContainer(const QRect& frame, qreal margin, qreal cornerRadius, QWidget* parent)
    : QWidget(parent), margin_(margin), cornerRadius_(cornerRadius) {
  // Pixels outside the shadow stay transparent, so whatever is behind the container shows through.
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_NoSystemBackground);
  setGeometry(frame);
  updateShadowPath();
}

qreal FloatingShadowContainer::margin() const { return margin_; }

qreal FloatingShadowContainer::cornerRadius() const { return cornerRadius_; }

const QPainterPath& FloatingShadowContainer::shadowPath() const { return path; }

const QPainterPath& FloatingShadowContainer::shadowMask() const { return mask; }

void FloatingShadowContainer::updateShadowPath() {
  const QRectF bounds(QPointF(0, 0), QSizeF(size()));
  const QRectF inner = bounds.adjusted(margin_, margin_, -margin_, -margin_);
  path = QPainterPath();
  path.addRoundedRect(inner, cornerRadius_, cornerRadius_);
  mask = QPainterPath();
  // Even-odd filling of the bounds and the inner rectangle leaves only the band between them.
  mask.setFillRule(Qt::OddEvenFill);
  mask.addRect(bounds);
  mask.addRoundedRect(inner, cornerRadius_, cornerRadius_);

  const qreal ratio = devicePixelRatioF();
  // An empty size leaves a null image, which paintEvent skips.
  if (size().isEmpty()) {
    shadow = QImage();
    update();
    return;
  }
  // Sized in device pixels: a 200×100 widget at ratio 2 gives a 400×200 alpha image.
  QImage alpha(size() * ratio, QImage::Format_Alpha8);
  alpha.fill(0);
  {
    QPainter painter(&alpha);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    // The offset moves only this fill; path itself stays unshifted, and the clear below uses it
    // there.
    painter.translate(shadowOffset);
    painter.fillPath(path, QColor(0, 0, 0, 255));
  }
  // A shadow radius r spreads like a Gaussian of deviation r / 2; three
  // passes of a box of half-width b come to a deviation of about b.
  const int box = std::max(1, int(std::lround(shadowRadius / 2 * ratio)));
  // With shadowRadius 18 at ratio 1, box = lround(9) = 9 pixels; at ratio 2 it is 18. Each pass
  // blurs rows, then columns.
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(alpha, box, true);
    boxBlur(alpha, box, false);
  }
  // Neither image has a device pixel ratio yet, so the drawImage below copies pixel for pixel at
  // shadowOpacity.
  shadow = QImage(alpha.size(), QImage::Format_ARGB32_Premultiplied);
  shadow.fill(Qt::transparent);
  {
    QPainter painter(&shadow);
    painter.setOpacity(shadowOpacity);
    painter.drawImage(0, 0, alpha);
  }
  // Set only after the copy, so the clearing painter works in logical coordinates, matching path.
  shadow.setDevicePixelRatio(ratio);
  {
    QPainter painter(&shadow);
    painter.setRenderHint(QPainter::Antialiasing);
    // Keeps what the even-odd mask keeps: everything outside the rectangle.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clears the unshifted rectangle, removing the shadow under the panel's surface.
    painter.fillPath(path, Qt::black);
  }
  update();
}

void FloatingShadowContainer::paintEvent(QPaintEvent*) {
  if (shadow.isNull()) return;
  QPainter painter(this);
  painter.drawImage(QPointF(0, 0), shadow);
}

// The base handler runs first; then the paths and image follow the new size.
void FloatingShadowContainer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateShadowPath();
}

}  // namespace vuro
