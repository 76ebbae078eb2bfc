/*
 * Draws a breakdown as a bar of rounded capsules with a wrapping legend below it, both shaded by
 * position from the same opacity table. ByTypeBar owns the segments. On every paint, BarStrip
 * reads the segments through its owner and lays them out with pieces. setSegments rebuilds the
 * legend with one LegendItem per segment. Positions past the end of the table reuse the fullest
 * opacity, so from the fifth segment on the shades look the same.
 */
#include "Tokvane/Stats/ByTypeBar.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Tokvane/Stats/FlowLayout.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"

namespace tokvane {

namespace {

// Indexed by position and clamped in shadeOpacity, so the table's length sets how many distinct
// shades there are.
constexpr double shadeTable[] = {0.25, 0.42, 0.6, 0.8, 1.0};

QColor shade(int position, Appearance appearance) {
  QColor colour = SystemColors::label().resolve(appearance);
  // Multiplies the alpha instead of replacing it, so a label colour that is already translucent
  // stays lighter by the same ratio.
  colour.setAlphaF(static_cast<float>(colour.alphaF() * ByTypeBar::shadeOpacity(position)));
  return colour;
}

// The bar itself: paints the capsules of its owner's segments.
class BarStrip final : public QWidget {
 public:
  // Holds its owner by reference; it is created as the owner's child.
  explicit BarStrip(const ByTypeBar& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setFixedHeight(static_cast<int>(ByTypeBar::barHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override { return QSize(100, static_cast<int>(ByTypeBar::barHeight)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The amounts are collected on every paint, so the bar follows the current segments without
    // keeping a copy of its own.
    std::vector<double> amounts;
    for (const auto& segment : owner_.segments()) amounts.push_back(segment.amount);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Appearance appearance = appearanceOf(palette());
    // When minimum widths add length, the capsules can run past the right edge, and the widget
    // clips what lies outside.
    const auto pieces = ByTypeBar::pieces(amounts, width());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const QRectF rect(pieces[i].x, 0, pieces[i].width, ByTypeBar::barHeight);
      // Half the smaller side makes each end a full half-circle; a piece narrower than 8 becomes a
      // pill as tall as the bar.
      const double radius = std::min(rect.width(), rect.height()) / 2;
      painter.setBrush(shade(static_cast<int>(i), appearance));
      painter.drawRoundedRect(rect, radius, radius);
    }
  }

 private:
  const ByTypeBar& owner_;
};

// One legend entry: swatch, label (secondary), amount; never wraps inside.
class LegendItem final : public QWidget {
 public:
  LegendItem(int position, SummaryDisplay::Segment segment, QWidget* parent)
      : QWidget(parent), position_(position), segment_(std::move(segment)) {
    // The spoken name is the label and the amount joined by a space, which matches what the entry
    // paints.
    setAccessibleName(QString::fromStdString(segment_.label + " " + segment_.text));
  }

  // Adds up the same widths that paintEvent uses. The height is the taller of the swatch and the
  // text line, so neither is clipped.
  QSize sizeHint() const override {
    const QFontMetricsF metrics(Fonts::system(fontSize));
    const double width = swatch + spacing + metrics.horizontalAdvance(label()) + spacing +
                         QFontMetricsF(Fonts::monospacedDigits(fontSize)).horizontalAdvance(text());
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(std::max(swatch, metrics.height()))));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    const QFont font = Fonts::system(fontSize);
    const QFontMetricsF metrics(font);
    const double h = height();
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade(position_, appearance));
    painter.drawRoundedRect(QRectF(0, (h - swatch) / 2, swatch, swatch), 2, 2);

    double x = swatch + spacing;
    // Centres the text line vertically and draws it from its baseline, in line with the centred
    // swatch.
    const double baseline = (h - metrics.height()) / 2 + metrics.ascent();
    painter.setFont(font);
    painter.setPen(SystemColors::secondaryLabel().resolve(appearance));
    painter.drawText(QPointF(x, baseline), label());
    x += metrics.horizontalAdvance(label()) + spacing;
    painter.setFont(Fonts::monospacedDigits(fontSize));
    painter.setPen(SystemColors::label().resolve(appearance));
    painter.drawText(QPointF(x, baseline), text());
  }

 private:
  static constexpr double fontSize = 11;
  static constexpr double swatch = 8;
  static constexpr double spacing = 5;

  QString label() const { return QString::fromStdString(segment_.label); }
  QString text() const { return QString::fromStdString(segment_.text); }

  int position_;
  SummaryDisplay::Segment segment_;
};

}  // namespace

double ByTypeBar::shadeOpacity(int position) {
  // Negative positions take the palest shade and positions past the table take the fullest:
  // position 7 gives 1.0.
  const int index = std::clamp(position, 0, static_cast<int>(std::size(shadeTable)) - 1);
  return shadeTable[index];
}

std::vector<ByTypeBar::Piece> ByTypeBar::pieces(const std::vector<double>& amounts, double width) {
  std::vector<Piece> result;
  const std::size_t n = amounts.size();
  if (n == 0) return result;
  double total = 0;
  for (double amount : amounts) total += amount;
  // The gaps are taken out first: three amounts in a width of 100 leave 96 to share.
  double available = width - gap * static_cast<double>(n - 1);
  // The negated comparison also turns a NaN result into zero, as well as a negative one.
  if (!(available > 0)) available = 0;
  double x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // With a total of zero or less, every share is zero, so each piece drops to the minimum width.
    const double f = total > 0 ? amounts[i] / total : 0;
    // Worked example: amounts {1, 99} in a width of 100 leave 98. The first piece is raised from
    // 0.98 to 3 and the second is 97.02 at x = 5, so the bar ends at 102.02.
    const double w = std::max(minimumWidth, available * f);
    result.push_back({x, w, shadeOpacity(static_cast<int>(i))});
    x += w + gap;
  }
  return result;
}

ByTypeBar::ByTypeBar(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  bar_ = new BarStrip(*this, this);
  column->addWidget(bar_);
  legend_ = new QWidget(this);
  legendLayout_ = new FlowLayout(12, 4, legend_);
  column->addWidget(legend_);
}

void ByTypeBar::setSegments(std::vector<SummaryDisplay::Segment> segments) {
  // Equal segments return early, so the same data sent again neither rebuilds the legend nor
  // repaints.
  if (segments == segments_) return;
  segments_ = std::move(segments);
  // takeAt(0) returns null once the layout is empty, which ends the loop; both the entry's widget
  // and its layout item are deleted.
  while (QLayoutItem* item = legendLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    auto* item = new LegendItem(static_cast<int>(i), segments_[i], legend_);
    legendLayout_->addWidget(item);
    // Children added to a legend that is already visible stay hidden until shown, hence the
    // explicit show.
    item->show();
  }
  legendLayout_->invalidate();
  bar_->update();
  // Runs last, after the entries are in place and the layout has been invalidated, so it sees the
  // legend's new size.
  relayoutFrom(legend_);
}

}  // namespace tokvane
