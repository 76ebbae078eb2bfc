/*
 * Paints a widget's whole face from a WidgetModel with a QPainter. paint fills the background,
 * then draws the empty state, the small layout, or the list layout of the medium and large kinds.
 * Each layout is worked out on the spot from font metrics, top to bottom, inside a content
 * rectangle inset by contentMargin, and helpers return how far they went. While paint runs, a
 * thread-local pointer lets the window painters record where lines with a running countdown lie,
 * so a caller can repaint just those. refreshButtonRect gives the same rectangle the refresh
 * symbol is drawn in.
 */
#include "TokvaneWidgets/Views/WidgetPainter.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Logos/LogoImage.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"
#include "TokvaneWidgets/Display/MiniBar.hpp"
#include "TokvaneWidgets/Display/Sparkline.hpp"

namespace tokvane::widgets::WidgetPainter {

namespace {

// Side of the square refresh button at the content's top right. Header text is cut short to leave
// room for it plus a gap.
constexpr qreal refreshSize = 18;

// The application's symbol as the widgets draw it (see SymbolSet).
QString appSymbol() {
  return QString::fromLatin1(appSymbolName.data(), static_cast<qsizetype>(appSymbolName.size())) +
         QStringLiteral(".widget");
}

// Where the painting in progress put lines that change with the clock.
thread_local std::vector<QRectF>* movingLines = nullptr;

// Records only cells whose countdown is running, and only while paint has set the list; drawing
// outside paint records nothing.
void noteMovingLine(const WindowCell& cell, const QRectF& line) {
  if (movingLines != nullptr && cell.countdown && cell.countdown->running) movingLines->push_back(line);
}
// Height of the header band; names and titles are centred in it, and the content starts below it.
constexpr qreal headerHeight = 18;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Scales the colour's existing alpha, so a colour at alpha 0.5 with opacity 0.6 ends at 0.3.
QColor withOpacity(QColor color, qreal opacity) {
  color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
  return color;
}

qreal textWidth(const QFont& font, const QString& text) { return QFontMetricsF(font).horizontalAdvance(text); }

// One line of text with its top at `top`, cut with an ellipsis to `width`.
// Returns the width drawn.
qreal drawLine(QPainter& painter, const QFont& font, const QColor& color, qreal x, qreal top, qreal width,
               const QString& text) {
  // Draws nothing when there is no room or no text, and returns 0, so callers add no gap after it.
  if (width <= 0 || text.isEmpty()) return 0;
  QFontMetricsF metrics(font);
  const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
  painter.setFont(font);
  painter.setPen(color);
  // A baseline at top + ascent puts the top of the line at `top`.
  painter.drawText(QPointF(x, top + metrics.ascent()), shown);
  return metrics.horizontalAdvance(shown);
}

// Text on a given baseline.
void drawAtBaseline(QPainter& painter, const QFont& font, const QColor& color, qreal x, qreal baseline,
                    const QString& text) {
  painter.setFont(font);
  painter.setPen(color);
  painter.drawText(QPointF(x, baseline), text);
}

// The size inset by contentMargin (16) on each side: a 170×170 widget gives a 138×138 rectangle at
// (16,16).
QRectF contentRect(QSizeF size) {
  return QRectF(contentMargin, contentMargin, size.width() - 2 * contentMargin, size.height() - 2 * contentMargin);
}

void paintRefreshButton(QPainter& painter, const QRectF& frame, const WidgetColors& colors) {
  const qreal glyph = 11;
  // The 11-pixel glyph is centred in the 18-pixel button frame.
  QRectF symbol(frame.center().x() - glyph / 2, frame.center().y() - glyph / 2, glyph, glyph);
  SymbolCache::paint(painter, QStringLiteral("arrow.clockwise.widget"), symbol, colors.secondary);
}

// The orange "Updated … ago", right-aligned to `right` when `alignRight`.
qreal staleWidth(const WidgetModel& model) {
  // Zero when there is no stale text, so the header reserves no room for a badge.
  return model.staleText ? textWidth(Fonts::system(10, QFont::Medium), qs(*model.staleText)) : 0;
}

void paintStale(QPainter& painter, const WidgetModel& model, const WidgetColors& colors, qreal x, qreal top,
                qreal width) {
  if (!model.staleText) return;
  drawLine(painter, Fonts::system(10, QFont::Medium), colors.orange, x, top, width, qs(*model.staleText));
}

// The provider's logo, tinted with its accent, and its name: the logo is a
// square of size - 1, the name in `size` medium. Returns the width used.
qreal paintProviderName(QPainter& painter, ProviderID provider, qreal size, qreal x, qreal centreY, qreal width,
                        const WidgetColors& colors) {
  // The logo is size − 1 square and followed by a 4-pixel gap. At size 13, the name starts 16
  // pixels after x and gets the width less 16.
  const qreal logoSide = size - 1;
  LogoImage::paint(painter, provider, QRectF(x, centreY - logoSide / 2, logoSide, logoSide), colors.accent(provider));
  const QFont font = Fonts::system(size, QFont::Medium);
  QFontMetricsF metrics(font);
  const qreal top = centreY - metrics.height() / 2;
  return logoSide + 4 +
         drawLine(
             painter, font, colors.primary, x + logoSide + 4, top, width - logoSide - 4,
             QString::fromUtf8(displayName(provider).data(), static_cast<qsizetype>(displayName(provider).size())));
}

void paintMiniBar(QPainter& painter, const WindowCell& cell, const QRectF& rect, const QColor& accentColor,
                  const WidgetColors& colors) {
  // The geometry gives the fill width and an optional marker position for this bar's width.
  const MiniBarGeometry geometry = MiniBarGeometry::make(cell.leftFraction, cell.timeLeftFraction, rect.width());
  painter.save();
  // A dimmed cell paints at 60 % opacity. save and restore keep the opacity and the clip from
  // reaching later drawing.
  painter.setOpacity(cell.dimmed ? 0.6 : 1.0);
  QPainterPath clip;
  // The corner radius is a third of the bar height, 2 pixels for the small widget's 6-pixel bar.
  clip.addRoundedRect(rect, rect.height() / 3, rect.height() / 3);
  painter.setClipPath(clip);
  // The track is drawn at 14 % of the accent, the fill over it at 60 %, and the marker in the
  // primary colour on top.
  painter.fillRect(rect, withOpacity(accentColor, 0.14));
  painter.fillRect(QRectF(rect.left(), rect.top(), geometry.fillWidth, rect.height()), withOpacity(accentColor, 0.6));
  if (geometry.markerX) {
    painter.fillRect(QRectF(rect.left() + *geometry.markerX, rect.top(), MiniBarGeometry::markerWidth, rect.height()),
                     colors.primary);
  }
  painter.restore();
}

void paintEmptyState(QPainter& painter, QSizeF size, const WidgetColors& colors) {
  const QRectF content = contentRect(size);
  const QFont font = Fonts::system(12, QFont::Medium);
  QFontMetricsF metrics(font);
  const qreal symbol = 22;
  // The symbol, a 6-pixel gap and one line of text are centred vertically as one block.
  const qreal total = symbol + 6 + metrics.height();
  const qreal top = content.center().y() - total / 2;
  SymbolCache::paint(painter, appSymbol(), QRectF(content.center().x() - symbol / 2, top, symbol, symbol),
                     colors.secondary);
  const QString text = QStringLiteral("Open Tokvane to start");
  // The width is capped at the content width, so a longer text starts at the content's left edge
  // and is cut there.
  const qreal width = std::min(metrics.horizontalAdvance(text), content.width());
  drawLine(painter, font, colors.secondary, content.center().x() - width / 2, top + symbol + 6, content.width(), text);
}

// The small widget's window: label and countdown, share left, thin bar.
qreal paintSmallWindow(QPainter& painter, const WindowCell& cell, Date clock, qreal left, qreal top, qreal width,
                       const QColor& accentColor, const WidgetColors& colors) {
  const QFont lineFont = Fonts::system(10);
  QFontMetricsF lineMetrics(lineFont);
  qreal countdownWidth = 0;
  if (cell.countdown) {
    const QString text = qs(cell.countdown->text(clock));
    // The countdown is right-aligned and drawn first, so the label gets the rest of the line less
    // a 2-pixel gap.
    countdownWidth = std::min(lineMetrics.horizontalAdvance(text), width);
    drawLine(painter, lineFont, colors.secondary, left + width - countdownWidth, top, countdownWidth, text);
  }
  drawLine(painter, lineFont, colors.secondary, left, top, width - countdownWidth - (cell.countdown ? 2 : 0),
           qs(cell.label));
  // The whole line is recorded, label included, because the label's cut depends on the countdown's
  // changing width.
  noteMovingLine(cell, QRectF(left, top, width, lineMetrics.height()));
  qreal y = top + lineMetrics.height() + 3;

  const QFont percentFont = Fonts::system(17, QFont::DemiBold);
  const QFont leftFont = Fonts::system(11);
  QFontMetricsF percentMetrics(percentFont);
  // The percentage and the word "left" share one baseline, although their fonts differ.
  const qreal baseline = y + percentMetrics.ascent();
  const QString percent = qs(cell.percentLeftText);
  drawAtBaseline(painter, percentFont, colors.primary, left, baseline, percent);
  drawAtBaseline(painter, leftFont, colors.secondary, left + percentMetrics.horizontalAdvance(percent) + 3, baseline,
                 QStringLiteral("left"));
  y += percentMetrics.height() + 3;

  paintMiniBar(painter, cell, QRectF(left, y, width, 6), accentColor, colors);
  // Height used: the label line, 3, the percentage line, 3, and the 6-pixel bar.
  return y + 6 - top;
}

void paintSmall(QPainter& painter, const WidgetModel& model, Date clock, QSizeF size, const WidgetColors& colors) {
  const QRectF content = contentRect(size);
  // The name gets the content width less the refresh button and a 4-pixel gap.
  paintProviderName(painter, model.provider, 13, content.left(), content.top() + headerHeight / 2,
                    content.width() - refreshSize - 4, colors);
  paintRefreshButton(painter, refreshButtonRect(model, size), colors);

  const QFont badgeFont = Fonts::system(10, QFont::Medium);
  const qreal badgeHeight = QFontMetricsF(badgeFont).height();
  // The badge sits on the content's bottom edge.
  const qreal badgeTop = content.bottom() - badgeHeight;
  paintStale(painter, model, colors, content.left(), badgeTop, content.width());

  qreal y = content.top() + headerHeight + 8;
  const QColor accentColor = colors.accent(model.provider);
  if (!model.windows.empty()) {
    for (const auto& cell : model.windows) {
      // The windows stack downwards with 8 pixels between them.
      y += paintSmallWindow(painter, cell, clock, content.left(), y, content.width(), accentColor, colors) + 8;
    }
    return;
  }
  // No windows: the note and the 30-day cost in the middle of the free space.
  const QFont font = Fonts::system(12);
  const qreal lineHeight = QFontMetricsF(font).height();
  // The two lines are centred between the header and either the content's bottom or 8 pixels above
  // the badge. max(0) keeps them below the header when space runs short.
  const qreal bottom = model.staleText ? badgeTop - 8 : content.bottom();
  const qreal block = lineHeight * 2 + 8;
  const qreal top = y + std::max(0.0, (bottom - y - block) / 2);
  drawLine(painter, font, colors.secondary, content.left(), top, content.width(), qs(model.note));
  drawLine(painter, font, colors.tertiary, content.left(), top + lineHeight + 8, content.width(), qs(model.costLine));
}

// The header of the medium and large widgets.
void paintHeader(QPainter& painter, const WidgetModel& model, QSizeF size, const WidgetColors& colors) {
  const QRectF content = contentRect(size);
  const qreal centreY = content.top() + headerHeight / 2;
  const qreal symbol = 11;
  SymbolCache::paint(painter, appSymbol(), QRectF(content.left(), centreY - symbol / 2, symbol, symbol),
                     colors.secondary);
  const QFont titleFont = Fonts::system(12, QFont::DemiBold);
  QFontMetricsF titleMetrics(titleFont);
  const qreal titleLeft = content.left() + symbol + 4;
  const qreal titleWidth = drawLine(painter, titleFont, colors.primary, titleLeft, centreY - titleMetrics.height() / 2,
                                    content.width() - symbol - 4 - refreshSize - 8, QStringLiteral("Tokvane"));
  const QRectF refresh = refreshButtonRect(model, size);
  paintRefreshButton(painter, refresh, colors);
  if (model.staleText) {
    // The room between the title, plus 4, and the refresh button, less 4. The badge is
    // right-aligned against the button and cut to that room, or to nothing when the title fills
    // the line.
    const qreal room = refresh.left() - 4 - (titleLeft + titleWidth + 4);
    const qreal width = std::min(staleWidth(model), std::max(0.0, room));
    const QFont badgeFont = Fonts::system(10, QFont::Medium);
    paintStale(painter, model, colors, refresh.left() - 4 - width, centreY - QFontMetricsF(badgeFont).height() / 2,
               width);
  }
}

// One window of a provider row: label, share left, countdown, thin bar.
void paintCompactWindow(QPainter& painter, const WindowCell& cell, Date clock, qreal left, qreal top, qreal width,
                        const QColor& accentColor, const WidgetColors& colors) {
  const QFont font = Fonts::system(10);
  const QFont percentFont = Fonts::system(10, QFont::DemiBold);
  QFontMetricsF metrics(font);
  const QString percent = qs(cell.percentLeftText);
  const qreal percentWidth = QFontMetricsF(percentFont).horizontalAdvance(percent);
  qreal countdownWidth = 0;
  if (cell.countdown) {
    const QString text = qs(cell.countdown->text(clock));
    countdownWidth = metrics.horizontalAdvance(text);
    drawLine(painter, font, colors.secondary, left + width - countdownWidth, top, countdownWidth, text);
  }
  // The label gets what is left after the percentage, the 3- and 2-pixel gaps and the countdown.
  // The percentage follows the label directly, with a 3-pixel gap only when some label was drawn.
  const qreal labelRoom = std::max(0.0, width - percentWidth - 3 - 2 - countdownWidth);
  const qreal labelWidth = drawLine(painter, font, colors.secondary, left, top, labelRoom, qs(cell.label));
  drawAtBaseline(painter, percentFont, colors.primary, left + labelWidth + (labelWidth > 0 ? 3 : 0),
                 top + metrics.ascent(), percent);
  noteMovingLine(cell, QRectF(left, top, width, metrics.height()));
  paintMiniBar(painter, cell, QRectF(left, top + metrics.height() + 2, width, 5), accentColor, colors);
}

// Has to match paintCompactWindow's layout: one text line, a 2-pixel gap and the 5-pixel bar.
qreal compactWindowHeight() { return QFontMetricsF(Fonts::system(10)).height() + 2 + 5; }

// The provider rows from `top`; returns the bottom of the last row.
qreal paintRows(QPainter& painter, const WidgetModel& model, Date clock, QSizeF size, qreal top, qreal spacing,
                const WidgetColors& colors) {
  const QRectF content = contentRect(size);
  const qreal nameWidth = 64;
  // Two cells share what remains after the 64-pixel name column and two 10-pixel gaps. The
  // 332-pixel content of a 364-wide widget gives (332 − 64 − 20) / 2 = 124 each.
  const qreal cellWidth = (content.width() - nameWidth - 2 * 10) / 2;
  qreal y = top;
  bool first = true;
  for (const auto& row : model.rows) {
    if (!first) y += spacing;
    first = false;
    // A row with a note instead of limits takes a single line of text in the tertiary colour.
    if (row.noLimitsText) {
      // One muted line: a small logo, then name and note.
      const QFont font = Fonts::system(11);
      const qreal height = QFontMetricsF(font).height();
      const qreal logo = 10;
      LogoImage::paint(painter, row.provider, QRectF(content.left(), y + (height - logo) / 2, logo, logo),
                       colors.tertiary);
      drawLine(painter, font, colors.tertiary, content.left() + logo + 4, y, content.width() - logo - 4,
               qs(*row.noLimitsText));
      y += height;
      continue;
    }
    const qreal height = compactWindowHeight();
    paintProviderName(painter, row.provider, 11, content.left(), y + height / 2, nameWidth, colors);
    const QColor accentColor = colors.accent(row.provider);
    qreal x = content.left() + nameWidth + 10;
    for (const auto& cell : row.cells) {
      paintCompactWindow(painter, cell, clock, x, y, cellWidth, accentColor, colors);
      x += cellWidth + 10;
    }
    y += height;
  }
  return y;
}

void paintSparkline(QPainter& painter, const std::vector<double>& values, const QRectF& rect,
                    const WidgetColors& colors) {
  // The points are relative to `rect`; fewer than two make no line, and nothing is drawn.
  const auto points = sparklinePoints(values, rect.width(), rect.height());
  if (points.size() < 2) return;
  QPainterPath area;
  // The area starts at the bottom under the first point, follows the line, then drops to the
  // bottom under the last point, so the fill covers the space under the curve.
  area.moveTo(rect.left() + points.front().x, rect.top() + rect.height());
  QPainterPath line;
  bool first = true;
  for (const auto& point : points) {
    const QPointF at(rect.left() + point.x, rect.top() + point.y);
    area.lineTo(at);
    if (first) line.moveTo(at);
    else line.lineTo(at);
    first = false;
  }
  area.lineTo(rect.left() + points.back().x, rect.top() + rect.height());
  area.closeSubpath();
  painter.fillPath(area, withOpacity(colors.primary, 0.08));
  QPen pen(withOpacity(colors.primary, 0.6), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin);
  painter.strokePath(line, pen);
}

// A line that shrinks to 80 % of its size before it is cut.
void drawShrinkingLine(QPainter& painter, const QFont& font, const QColor& color, qreal x, qreal top, qreal width,
                       const QString& text) {
  const qreal natural = textWidth(font, text);
  // Example: a text 200 wide drawn into 180 is scaled by 0.9. Into 100, the scale stops at 0.8 and
  // the text is cut to 125 unscaled pixels, which is 100 on screen.
  const qreal scale = natural <= width ? 1.0 : std::max(0.8, width / natural);
  painter.save();
  painter.translate(x, top);
  painter.scale(scale, scale);
  drawLine(painter, font, color, 0, 0, width / scale, text);
  painter.restore();
}

void paintList(QPainter& painter, const WidgetModel& model, Date clock, QSizeF size, const WidgetColors& colors) {
  const bool large = model.kind == WidgetKind::large;
  const QRectF content = contentRect(size);
  paintHeader(painter, model, size, colors);
  const qreal rowsBottom =
      paintRows(painter, model, clock, size, content.top() + headerHeight + (large ? 10 : 8), large ? 12 : 8, colors);
  if (!large) return;

  const QFont costFont = Fonts::system(11);
  const qreal costHeight = QFontMetricsF(costFont).height();
  // The gaps, the divider and the cost line between the rows and the sparkline. What is left goes
  // to the sparkline, kept between 44 and 80 pixels. Example: content bottom 366, rows ending at
  // 200 and a 14-pixel cost line leave 366 − 200 − 59 = 107, clamped to 80.
  const qreal fixed = 10 + 4 + 10 + 1 + 10 + costHeight + 10;
  const qreal sparkHeight = std::clamp(content.bottom() - rowsBottom - fixed, 44.0, 80.0);
  const QRectF spark(content.left(), content.bottom() - sparkHeight, content.width(), sparkHeight);
  const qreal costTop = spark.top() - 10 - costHeight;
  const qreal dividerY = costTop - 10 - 1;
  painter.fillRect(QRectF(content.left(), dividerY, content.width(), 1), colors.separator);
  drawShrinkingLine(painter, costFont, colors.secondary, content.left(), costTop, content.width(), qs(model.costLine));
  paintSparkline(painter, model.dailyCost, spark, colors);
}

}  // namespace

void paint(QPainter& painter, const WidgetModel& model, Date clock, const WidgetColors& colors, QSizeF size,
           bool roundedCorners, std::vector<QRectF>* clockLines) {
  // Cleared, so the list holds only this paint's lines. The pointer is reset after painting, so
  // later drawing records nothing.
  if (clockLines != nullptr) clockLines->clear();
  movingLines = clockLines;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF box(QPointF(0, 0), size);
  // Rounded corners fill a rounded rectangle and clip to it, so nothing painted later spills past
  // the corners.
  if (roundedCorners) {
    QPainterPath background;
    background.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(background, colors.background);
    painter.setClipPath(background);
  } else {
    painter.fillRect(box, colors.background);
  }
  if (model.empty) {
    paintEmptyState(painter, size, colors);
  } else if (model.kind == WidgetKind::small) {
    paintSmall(painter, model, clock, size, colors);
  } else {
    paintList(painter, model, clock, size, colors);
  }
  painter.restore();
  movingLines = nullptr;
}

QRectF refreshButtonRect(const WidgetModel& model, QSizeF size) {
  // An empty model has no refresh button, so it gets an empty rectangle.
  if (model.empty) return {};
  const QRectF content = contentRect(size);
  return QRectF(content.right() - refreshSize, content.top(), refreshSize, refreshSize);
}

}  // namespace tokvane::widgets::WidgetPainter
