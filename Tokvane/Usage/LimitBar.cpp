/*
 * Paints a limit bar in layers: a faint accent background, the remaining part in a stronger
 * accent, hatch lines over the used part and the time marker, all clipped to a rounded outline,
 * with the reset pill drawn on top. paintBar is the shared entry point: the widget's paintEvent
 * calls it, and so does code that paints bars without a LimitBar widget, as LimitRow does. It
 * translates to the rect's corner, so the helpers work in local coordinates. Each helper asks
 * LimitBarLayout for geometry from the same model and size, so the two agree. setValue skips the
 * repaint for an equal value.
 */
#include "Tokvane/Usage/LimitBar.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Tokvane/Usage/LimitBarLayout.hpp"
#include "Tokvane/Usage/LimitColors.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {

namespace {

// The opacity of the whole layered bar when the value is dimmed; the pill is drawn outside this
// fade.
constexpr double staleOpacity = 0.6;

// Scales the colour's existing alpha rather than replacing it, so a translucent accent stays
// relatively translucent: alpha 0.5 at opacity 0.35 gives 0.175.
QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

// Draws with the origin at the bar's top left; callers either translate first or paint into an
// image of `size`.
void paintLayers(QPainter& painter, QSizeF size, const LimitBar::Value& value, const QPalette& palette) {
  const Appearance appearance = appearanceOf(palette);
  const QColor accent = value.accent.resolve(appearance);
  const LimitBarLayout layout = LimitBarLayout::make(value.bar, size);

  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(QPointF(0, 0), size), LimitBarLayout::cornerRadius, LimitBarLayout::cornerRadius);
  // The clip gives the square fills and the hatch lines the bar's rounded corners.
  painter.setClipPath(clip);

  painter.fillRect(QRectF(QPointF(0, 0), size), withOpacity(accent, 0.08));
  painter.fillRect(layout.remaining, withOpacity(accent, 0.35));
  // Hatch lines are computed for the used rect's own size, so the painter moves to its corner and
  // clips to it as well; save and restore undo both before the marker is drawn.
  if (layout.used.width() > 0) {
    painter.save();
    painter.translate(layout.used.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), layout.used.size()), Qt::IntersectClip);
    painter.setPen(QPen(withOpacity(accent, 0.3), 1));
    const auto lines = LimitBarLayout::hatchLines(layout.used.size());
    painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    painter.restore();
  }
  // The marker is drawn last, over both the used and the remaining fills.
  if (layout.marker) painter.fillRect(*layout.marker, LimitColors::timeMarker().resolve(appearance));
}

// The reset time's pill, its text readable whether or not the bar fades.
void paintPill(QPainter& painter, QSizeF size, const LimitBar::Value& value, const QPalette& palette) {
  const Appearance appearance = appearanceOf(palette);
  // The layout is made again from the same model and size as in paintLayers, so the pill lands
  // where the layers expect it.
  const LimitBarLayout layout = LimitBarLayout::make(value.bar, size);
  if (layout.pillText) {
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = Fonts::monospacedDigits(11, QFont::Medium);
    const QFontMetricsF metrics(font);
    // The pill's width follows the measured advance of the text in this font.
    const QRectF pill = LimitBarLayout::pillRect(size, metrics.horizontalAdvance(*layout.pillText));
    painter.setPen(Qt::NoPen);
    painter.setBrush(LimitColors::resetPillFill().resolve(appearance));
    painter.drawRoundedRect(pill, LimitBarLayout::pillRadius, LimitBarLayout::pillRadius);
    painter.setFont(font);
    painter.setPen(SystemColors::label().resolve(appearance));
    painter.drawText(pill, Qt::AlignCenter, *layout.pillText);
  }
}

}  // namespace

LimitBar::LimitBar(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(LimitBarLayout::barHeight));
}

void LimitBar::setValue(const Value& value) {
  if (value_ == value) return;
  value_ = value;
  update();
}

QSize LimitBar::sizeHint() const { return QSize(200, static_cast<int>(LimitBarLayout::barHeight)); }
QSize LimitBar::minimumSizeHint() const { return QSize(40, static_cast<int>(LimitBarLayout::barHeight)); }

void LimitBar::paintBar(QPainter& painter, const QRectF& rect, const Value& value, const QPalette& palette) {
  // Nothing is drawn into an empty rect.
  if (rect.isEmpty()) return;
  painter.save();
  if (!value.dimmed) {
    painter.translate(rect.topLeft());
    paintLayers(painter, rect.size(), value, palette);
    paintPill(painter, rect.size(), value, palette);
  } else {
    // The bar fades as one (its layers go to an image first); the pill
    // stays whole, so the reset time keeps reading.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    QImage layer((rect.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    // A new QImage's pixels are uninitialised, so the layer must start transparent.
    layer.fill(Qt::transparent);
    {
      // The layer painter is scoped so that it ends before the image is drawn.
      QPainter layerPainter(&layer);
      paintLayers(layerPainter, rect.size(), value, palette);
    }
    painter.save();
    // Multiplies the painter's current opacity, so a caller's fade is kept: 0.5 becomes 0.3.
    painter.setOpacity(painter.opacity() * staleOpacity);
    painter.drawImage(rect.topLeft(), layer);
    painter.restore();
    // The translation comes after drawImage because the image was placed at rect.topLeft() in the
    // outer coordinates.
    painter.translate(rect.topLeft());
    paintPill(painter, rect.size(), value, palette);
  }
  painter.restore();
}

void LimitBar::paintEvent(QPaintEvent*) {
  // Until a value is set nothing is painted, but the widget still takes its fixed height.
  if (!value_) return;
  QPainter painter(this);
  paintBar(painter, QRectF(rect()), *value_, palette());
}

}  // namespace tokvane
