/*
 * Lays out and paints a limit card in one paint pass: the background and border, the elided label,
 * the percentage with "left" and an optional pace symbol on one baseline, and the bar through
 * LimitBar::paintBar. geometryFor computes every rectangle from the width and the value, and
 * paintEvent caches that result per width until setValue clears it. setValue also starts two
 * motions: CountingText counts the percentage, and an animation moves shownLeft_, which the bar
 * paints in place of the value's own fraction. Tooltips are answered only over the pace symbol.
 */
#include "Tokvane/Usage/LimitRow.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "Tokvane/Usage/LimitBar.hpp"
#include "Tokvane/Usage/LimitBarLayout.hpp"
#include "Tokvane/Usage/LimitColors.hpp"
#include "Tokvane/Usage/ProviderCardText.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/Motion.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"

namespace tokvane {

namespace {

// Point sizes passed to Fonts; the spacings are in pixels. The value-line spacing and the symbol
// size shrink with the percent scale.
constexpr double labelSize = 13;
constexpr double percentSize = 28;
constexpr double wordSize = 13;
constexpr double symbolSize = 12;
constexpr double columnSpacing = 2;
constexpr double valueSpacing = 4;

const QFont& labelFont() {
  static const QFont font = Fonts::system(labelSize);
  return font;
}
// The full-size font is built once; any other scale builds a new font on each call.
QFont percentFont(double scale = 1) {
  static const QFont full = Fonts::monospacedDigits(percentSize, QFont::DemiBold);
  return scale == 1 ? full : Fonts::monospacedDigits(percentSize * scale, QFont::DemiBold);
}
QFont wordFont(double scale = 1) {
  static const QFont full = Fonts::system(wordSize);
  return scale == 1 ? full : Fonts::system(wordSize * scale);
}

const QString& leftWord() {
  static const QString word = QStringLiteral("left");
  return word;
}

}  // namespace

// Returns none for an unknown pace, and that also decides whether the geometry has a symbol slot.
std::optional<QString> paceSymbolName(Pace pace) {
  switch (pace) {
    case Pace::under: return QStringLiteral("gauge.with.dots.needle.33percent");
    case Pace::onPace: return QStringLiteral("gauge.with.dots.needle.50percent");
    case Pace::over: return QStringLiteral("chart.line.downtrend.xyaxis");
    case Pace::unknown: break;
  }
  return std::nullopt;
}

// Has text for exactly the paces that have a symbol, so event can dereference it whenever the
// geometry has a symbol rect.
std::optional<QString> paceHelpText(Pace pace) {
  switch (pace) {
    case Pace::under: return QStringLiteral("Using less than the time elapsed");
    case Pace::onPace: return QStringLiteral("On pace to last until the reset");
    case Pace::over: return QStringLiteral("Using faster than the time elapsed");
    case Pace::unknown: break;
  }
  return std::nullopt;
}

LimitRow::LimitRow(const Value& value, QWidget* parent)
    : QWidget(parent), value_(value), shownLeft_(value.bar.leftFraction) {
  // A zero duration makes the first percentage appear without counting.
  percent_.set(this, QString::fromStdString(value_.bar.percentLeftText), 0);
  installPaintedAccessibility();
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(rowHeight());
  setAccessibleName(QString::fromStdString(limitAccessibilityLabel(value_.label, value_.bar)));
}

void LimitRow::setValue(const Value& value) {
  if (value_ == value) return;
  value_ = value;
  // The cached geometry depends on the text and the pace as well as the width, so every new value
  // drops it.
  geometryCache_.reset();
  percent_.set(this, QString::fromStdString(value_.bar.percentLeftText), Motion::countMilliseconds);
  // The animation starts from the fraction drawn now, so a change that arrives mid-motion
  // continues from where the bar is instead of jumping.
  Motion::animate(this, barMotion_, shownLeft_, value_.bar.leftFraction, Motion::countMilliseconds,
                  [this](double left) {
                    shownLeft_ = left;
                    update();
                  });
  setAccessibleName(QString::fromStdString(limitAccessibilityLabel(value_.label, value_.bar)));
  update();
  // The change is announced after the accessible name is updated, so the announcement carries the
  // new label.
  announcePaintedChange(this);
}

std::optional<PaintedAccessible::Meter> LimitRow::accessibleMeter() const {
  // Reports the target value, not the animated shownLeft_: a fraction of 0.58 gives 58 on a 0 to
  // 100 scale.
  return Meter{value_.bar.leftFraction * 100, 0, 100, QString::fromStdString(value_.bar.percentLeftText + " left")};
}

// The height is the taller of the label-over-percent column and the bar, rounded up, plus padding
// above and below. It uses the unscaled percent font, so a shrunk percentage never changes the
// height.
int LimitRow::rowHeight() const {
  const double column = QFontMetricsF(labelFont()).height() + columnSpacing + QFontMetricsF(percentFont()).height();
  return static_cast<int>(std::ceil(std::max(column, LimitBarLayout::barHeight))) + 2 * padding;
}

QSize LimitRow::sizeHint() const { return QSize(388, rowHeight()); }
// The narrowest row keeps the full label column and 40 pixels of bar.
QSize LimitRow::minimumSizeHint() const { return QSize(2 * padding + labelColumnWidth + spacing + 40, rowHeight()); }

LimitRow::Geometry LimitRow::geometryFor(int width) const {
  Geometry geometry;
  const QFontMetricsF labelMetrics(labelFont());
  const QFontMetricsF percentMetrics(percentFont());
  const double inner = rowHeight() - 2 * padding;
  const double column = labelMetrics.height() + columnSpacing + percentMetrics.height();
  // Centres the label and value column vertically within the padded height.
  const double columnTop = padding + (inner - column) / 2;
  geometry.label = QRectF(padding, columnTop, labelColumnWidth, labelMetrics.height());

  // The value line: percentage, "left" and the symbol on one baseline,
  // shrunk together (down to 0.7) when wider than the column.
  const QString percent = QString::fromStdString(value_.bar.percentLeftText);
  const bool hasSymbol = paceSymbolName(value_.bar.pace).has_value();
  auto lineWidth = [&](double scale) {
    double w = QFontMetricsF(percentFont(scale)).horizontalAdvance(percent) + valueSpacing * scale +
               QFontMetricsF(wordFont(scale)).horizontalAdvance(leftWord());
    if (hasSymbol) w += valueSpacing * scale + symbolSize * scale;
    return w;
  };
  double scale = 1;
  const double natural = lineWidth(1);
  // Shrinks the line to fit the label column, but not below minimumScale. For example, a natural
  // width of 165 in the 132 column gives 0.8, while 220 would give 0.6, which is raised to 0.7,
  // and the line is then wider than the column.
  if (natural > labelColumnWidth) scale = std::max(minimumScale, labelColumnWidth / natural);
  geometry.percentScale = scale;
  const QFontMetricsF scaledPercent(percentFont(scale));
  const QFontMetricsF scaledWord(wordFont(scale));
  const double lineTop = geometry.label.bottom() + columnSpacing;
  // The baseline comes from the full-size font's ascent, so a shrunk percentage stays on the same
  // baseline; each scaled part is placed by its own ascent above it.
  const double baseline = lineTop + percentMetrics.ascent();
  const double percentWidth = scaledPercent.horizontalAdvance(percent);
  geometry.percent = QRectF(padding, baseline - scaledPercent.ascent(), percentWidth, scaledPercent.height());
  const double wordX = geometry.percent.right() + valueSpacing * scale;
  geometry.left =
      QRectF(wordX, baseline - scaledWord.ascent(), scaledWord.horizontalAdvance(leftWord()), scaledWord.height());
  if (hasSymbol) {
    const double side = symbolSize * scale;
    // The symbol's bottom edge sits on the baseline.
    geometry.paceSymbol = QRectF(geometry.left.right() + valueSpacing * scale, baseline - side, side, side);
  }
  const double barX = padding + labelColumnWidth + spacing;
  // The bar takes the width to the right of the label column, down to zero; paintBar draws nothing
  // into an empty rect.
  geometry.bar = QRectF(barX, padding + (inner - LimitBarLayout::barHeight) / 2, std::max(0.0, width - padding - barX),
                        LimitBarLayout::barHeight);
  return geometry;
}

void LimitRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& colours = palette();
  const Appearance appearance = appearanceOf(colours);

  // The card: fill, then a 1-pixel border inside its edge.
  const QRectF card = QRectF(rect());
  painter.setPen(Qt::NoPen);
  painter.setBrush(LimitColors::cardFill().resolve(appearance));
  painter.drawRoundedRect(card, cornerRadius, cornerRadius);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(LimitColors::cardBorder().resolve(appearance), 1));
  // A 1-pixel pen is centred on its path, so insetting by half a pixel and shrinking the radius to
  // match keeps the whole stroke inside the card.
  painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);

  // The cached geometry is reused while the width is unchanged; setValue empties the cache, so a
  // new value always recomputes it.
  if (!geometryCache_ || geometryCache_->first != width()) geometryCache_.emplace(width(), geometryFor(width()));
  const Geometry& geometry = geometryCache_->second;
  painter.setFont(labelFont());
  painter.setPen(SystemColors::label().resolve(appearance));
  const QString label = QFontMetricsF(labelFont())
                            .elidedText(QString::fromStdString(value_.label), Qt::ElideRight, geometry.label.width());
  painter.drawText(geometry.label, Qt::AlignLeft | Qt::AlignVCenter, label);

  painter.setFont(percentFont(geometry.percentScale));
  // While the digits count, CountingText paints at a baseline taken from the box's top plus the
  // scaled font's ascent; at rest the value's own text is drawn.
  if (percent_.isMoving()) {
    const QFont font = percentFont(geometry.percentScale);
    percent_.paintMoving(painter, font,
                         QPointF(geometry.percent.left(), geometry.percent.top() + QFontMetricsF(font).ascent()));
  } else {
    painter.drawText(geometry.percent, Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(value_.bar.percentLeftText));
  }
  const QColor secondary = SystemColors::secondaryLabel().resolve(appearance);
  painter.setFont(wordFont(geometry.percentScale));
  painter.setPen(secondary);
  painter.drawText(geometry.left, Qt::AlignLeft | Qt::AlignVCenter, leftWord());
  if (geometry.paceSymbol) {
    SymbolCache::paint(painter, *paceSymbolName(value_.bar.pace), *geometry.paceSymbol, secondary);
  }

  // A copy of the model carries the animated fraction, so value_ keeps the target; the stale flag
  // becomes paintBar's dimming.
  LimitBarModel bar = value_.bar;
  bar.leftFraction = shownLeft_;
  LimitBar::paintBar(painter, geometry.bar, LimitBar::Value{bar, value_.accent, value_.isStale}, colours);
}

bool LimitRow::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    // The geometry is computed afresh here rather than taken from the paint cache.
    const Geometry geometry = geometryFor(width());
    // The hit area extends 2 pixels beyond the symbol on each side.
    if (geometry.paceSymbol && geometry.paceSymbol->adjusted(-2, -2, 2, 2).contains(help->pos())) {
      QToolTip::showText(help->globalPos(), *paceHelpText(value_.bar.pace), this);
    } else {
      QToolTip::hideText();
      // Outside the symbol, any shown tooltip is hidden and the event is marked ignored; returning
      // true keeps QWidget::event from handling it.
      event->ignore();
    }
    return true;
  }
  return QWidget::event(event);
}

}  // namespace tokvane
