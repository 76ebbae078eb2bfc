/*
 * Builds the Stats summary widget and fills it from a usage summary. makeContent turns the
 * summary, the indexing state and the unit into one comparable Content value. setContent stores
 * the unit and passes that value to apply, which returns early when nothing changed. Otherwise
 * apply updates each child, rebuilding the tool rows only when their lines differ. The constructor
 * creates every part once, and apply only toggles which parts are visible and sets their text. The
 * info button opens a separate popup window whose close callback clears the section's pointer to
 * it.
 */
#include "Tokvane/Stats/SummarySection.hpp"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Tokvane/Popover/IndexingRow.hpp"
#include "Tokvane/Popover/PopoverTransition.hpp"
#include "Tokvane/Popover/SectionTitle.hpp"
#include "Tokvane/Stats/ByTypeBar.hpp"
#include "Tokvane/Stats/DailyChart.hpp"
#include "TokvaneQt/Accessibility/PaintedAccessible.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/Motion.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/FocusRing.hpp"
#include "TokvaneQt/Controls/CountingText.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "TokvaneQt/Logos/LogoImage.hpp"
#include "TokvaneQt/Logos/ProviderAccent.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"

namespace tokvane {

namespace {

constexpr double headlineSize = 34;
constexpr double headlineMinimumScale = 0.6;

// Converts the display strings, treated as UTF-8, into QString.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// The big figure: one line, shrunk down to 0.6 of its size to fit, then cut.
class HeadlineText final : public QWidget {
 public:
  // An ignored horizontal policy lets the layout give any width, so a long figure shrinks in
  // paintEvent instead of widening the header.
  explicit HeadlineText(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed); }

  void setText(const QString& text) {
    // A new figure counts in with the unit switch's spring.
    if (!counting_.set(this, text, Motion::springMilliseconds)) return;
    setAccessibleName(counting_.text());
    update();
  }
  const QString& text() const { return counting_.text(); }
  const CountingText& counting() const { return counting_; }

  static QFont font(double size = headlineSize) { return Fonts::monospacedDigits(size, QFont::Bold); }
  // Measured at full size. The widget may still be squeezed below this, since its minimum width is
  // zero.
  QSize sizeHint() const override {
    const QFontMetricsF metrics(font());
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))),
                 static_cast<int>(std::ceil(metrics.height())));
  }
  QSize minimumSizeHint() const override { return QSize(0, sizeHint().height()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QFontMetricsF full(font());
    double size = headlineSize;
    const QString& figure = counting_.text();
    const double natural = full.horizontalAdvance(figure);
    // Scales the font by the width that is missing, with a floor of 0.6. For a natural width of
    // 200 in 150 px: 34·150/200 = 25.5, floored to 25. In 80 px: 13.6 is clamped to 20.4, giving
    // 20, and the rest is elided below.
    if (natural > width() && natural > 0)
      size = std::max(headlineSize * headlineMinimumScale, headlineSize * width() / natural);
    const QFont shrunk = font(std::floor(size));
    const QFontMetricsF metrics(shrunk);
    painter.setFont(shrunk);
    painter.setPen(SystemColors::label().resolve(palette()));
    // Keep the baseline where the full-size text has it.
    if (counting_.isMoving()) {
      counting_.paintMoving(painter, shrunk, QPointF(0, full.ascent()));
      return;
    }
    // Eliding happens only after shrinking, so text is cut only once the minimum size is still too
    // wide.
    const QString shown = metrics.elidedText(figure, Qt::ElideRight, width());
    painter.drawText(QPointF(0, full.ascent()), shown);
  }

 private:
  CountingText counting_;
};

// The "info.circle" button beside the sessions line; a screen reader finds
// a button it can press.
class InfoButton final : public QWidget, public PaintedAccessible {
 public:
  InfoButton(std::function<void()> onPress, QWidget* parent) : QWidget(parent), onPress_(std::move(onPress)) {
    installPaintedAccessibility();
    // The 14 px covers the 12 px glyph with 1 px on each side; the focus ring's room is added on
    // every side around that.
    const int side = 14 + 2 * static_cast<int>(FocusRing::room);
    setFixedSize(side, side);
    // The line keeps its height whether the button shows or not.
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString::fromUtf8(SummarySection::apiEstimateExplanation));
    setAccessibleName(QStringLiteral("About the API estimate"));
    // Tab focus only, so a mouse click does not move keyboard focus onto the button.
    setFocusPolicy(Qt::TabFocus);
  }

  QAccessible::Role accessibleRole() const override { return QAccessible::Button; }
  bool accessiblePressable() const override { return true; }
  // A screen reader's press runs the same callback as a click or a key.
  void pressAccessible() override { onPress_(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const qreal room = FocusRing::room;
    SymbolCache::paint(painter, "info.circle", QRectF(room + 1, room + 1, 12, 12),
                       SystemColors::secondaryLabel().resolve(palette()));
    // A radius of half the width makes the focus ring a circle around the square button.
    FocusRing::paintFor(painter, *this, rect(), width() / 2.0);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Fires only if the left button is released inside the button, so dragging off cancels the
    // press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onPress_();
  }
  // Space or Return presses the button; other keys go to the default handling.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
      onPress_();
    } else {
      QWidget::keyPressEvent(event);
    }
  }

 private:
  std::function<void()> onPress_;
};

// The explanation shown under the info button, its arrow's tip on the
// button's bottom edge; fades in, and tells its owner when it closes.
class InfoPopup final : public QFrame {
 public:
  static constexpr int arrowHeight = 8;
  static constexpr int arrowWidth = 16;
  static constexpr double cornerRadius = 8;

  // The popup has no parent, so the caller's palette is passed in. Qt::Popup closes it on an
  // outside click, and WA_DeleteOnClose deletes it once closed.
  InfoPopup(std::function<void()> onClose, const QPalette& palette)
      : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint), onClose_(std::move(onClose)) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    // The top margin adds the arrow's height, so the text starts below the arrow inside the box.
    column->setContentsMargins(12, 12 + arrowHeight, 12, 12);
    auto* text = new TextLabel(Fonts::system(12), SystemColors::label(), this);
    text->setWordWrap(true);
    // A 216 px text width plus the 12 px side margins makes the popup 240 px wide.
    text->setFixedWidth(240 - 24);
    text->setPlainText(QString::fromUtf8(SummarySection::apiEstimateExplanation));
    column->addWidget(text);
    QPalette p = palette;
    p.setColor(QPalette::Window, SystemColors::controlBackground().resolve(palette));
    setPalette(p);
    transition_ = new PopoverTransition(*this);
  }

  // The box with the arrow on its top edge, its tip at the middle.
  static QPainterPath outline(QSizeF size) {
    QPainterPath box;
    // The box starts below the arrow. The arrow's base reaches 1 px into the box so their union
    // has no seam.
    box.addRoundedRect(QRectF(0, arrowHeight, size.width(), size.height() - arrowHeight), cornerRadius, cornerRadius);
    QPainterPath arrow;
    const double middle = size.width() / 2;
    arrow.moveTo(middle - arrowWidth / 2.0, arrowHeight + 1);
    arrow.lineTo(middle, 0);
    arrow.lineTo(middle + arrowWidth / 2.0, arrowHeight + 1);
    arrow.closeSubpath();
    return box.united(arrow);
  }

  void appear() { transition_->appeared(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SystemColors::separator().resolve(palette()), 1));
    painter.setBrush(palette().color(QPalette::Window));
    // Shrinking by 1 px and shifting by half a pixel puts the 1 px border on pixel centres inside
    // the widget.
    painter.drawPath(outline(QSizeF(size()) - QSizeF(1, 1)).translated(0.5, 0.5));
  }
  void resizeEvent(QResizeEvent* event) override {
    QFrame::resizeEvent(event);
    // Nothing of the window shows beside the arrow, with or without a
    // compositor.
    setMask(QRegion(outline(QSizeF(size())).toFillPolygon().toPolygon()));
  }
  void hideEvent(QHideEvent* event) override {
    QFrame::hideEvent(event);
    // The callback is cleared before it runs, so a second hide never calls it again.
    if (onClose_) std::exchange(onClose_, nullptr)();
  }

 private:
  std::function<void()> onClose_;
  PopoverTransition* transition_;
};

// One tool: accent dot, logo, tool name, sessions and figure, and under it
// the share and the other unit's figure, right-aligned.
class ToolRow final : public QWidget {
 public:
  // The accessible name joins the tool name, sessions, value and detail, in the order they are
  // painted.
  explicit ToolRow(SummaryDisplay::ToolLine line, QWidget* parent) : QWidget(parent), line_(std::move(line)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(
        qs(std::string(toolName(line_.provider)) + ", " + line_.sessions + ", " + line_.value + ", " + line_.detail));
  }
  const SummaryDisplay::ToolLine& line() const { return line_; }

  QSize sizeHint() const override {
    // Two lines, a 14 pt line and a 12 pt line, 2 px apart. The width of 200 is nominal, since the
    // row expands.
    const double h = QFontMetricsF(Fonts::system(14)).height() + 2 + QFontMetricsF(Fonts::system(12)).height();
    return QSize(200, static_cast<int>(std::ceil(h)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    const QColor label = SystemColors::label().resolve(appearance);
    const QColor secondary = SystemColors::secondaryLabel().resolve(appearance);
    const QFont nameFont = Fonts::system(14);
    const QFont sessionsFont = Fonts::system(12);
    const QFont valueFont = Fonts::monospacedDigits(14, QFont::Medium);
    const QFont detailFont = Fonts::monospacedDigits(12);
    const QFontMetricsF nameMetrics(nameFont);
    const double baseline = nameMetrics.ascent();

    // The dot's bottom lies 1 px below the first line's baseline.
    painter.setPen(Qt::NoPen);
    painter.setBrush(accentColor(line_.provider).resolve(appearance));
    // A 7 px dot whose bottom sits 1 px below the first baseline.
    painter.drawEllipse(QRectF(0, baseline + 1 - 7, 7, 7));

    // Content starts after the 7 px dot and an 8 px gap. The 13 px logo is followed by a 6 px gap
    // before the name.
    const double left = 7 + 8;
    const double right = width();
    const QImage logo = LogoImage::image(line_.provider, 13, label, devicePixelRatioF());
    // The logo's bottom sits on the baseline; nothing is drawn when the image is null.
    if (!logo.isNull()) painter.drawImage(QPointF(left, baseline - 13), logo);
    double x = left + 13 + 6;

    const QString value = qs(line_.value);
    const double valueWidth = QFontMetricsF(valueFont).horizontalAdvance(value);
    const QString name =
        QString::fromUtf8(toolName(line_.provider).data(), static_cast<int>(toolName(line_.provider).size()));
    painter.setFont(nameFont);
    painter.setPen(label);
    painter.drawText(QPointF(x, baseline), name);
    x += nameMetrics.horizontalAdvance(name) + 6;
    painter.setFont(sessionsFont);
    painter.setPen(secondary);
    const QFontMetricsF sessionsMetrics(sessionsFont);
    // The sessions text gets the space between the name and the value, less 8 px. For a width of
    // 300, a value of 60 and x at 100, that is 132 px. It is clamped to zero when the name already
    // reaches the value.
    const double room = right - valueWidth - 8 - x;
    painter.drawText(QPointF(x, baseline),
                     sessionsMetrics.elidedText(qs(line_.sessions), Qt::ElideRight, std::max(0.0, room)));
    painter.setFont(valueFont);
    painter.setPen(label);
    // The value is right-aligned on the first line.
    painter.drawText(QPointF(right - valueWidth, baseline), value);

    const QFontMetricsF detailMetrics(detailFont);
    const double top = nameMetrics.height() + 2;
    const QString detail = qs(line_.detail);
    painter.setFont(detailFont);
    painter.setPen(secondary);
    // The detail is right-aligned on the second line, which starts 2 px below the name line's
    // height.
    painter.drawText(QPointF(right - detailMetrics.horizontalAdvance(detail), top + detailMetrics.ascent()), detail);
  }

 private:
  SummaryDisplay::ToolLine line_;
};

// A zero-margin vertical column. When layoutOut is given, it receives the column's layout so the
// caller can add to it.
QWidget* column(QWidget* parent, int spacing, QVBoxLayout** layoutOut = nullptr) {
  auto* widget = new QWidget(parent);
  auto* layout = new QVBoxLayout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  if (layoutOut) *layoutOut = layout;
  return widget;
}

}  // namespace

// Fills only the fields the chosen body uses, so two calls with the same input compare equal.
SummarySection::Content SummarySection::makeContent(const UsageSummary& summary,
                                                    const std::optional<IndexingProgress>& indexing, SummaryUnit unit,
                                                    const Calendar& calendar) {
  Content content;
  content.headline = SummaryDisplay::sectionHeadline(summary, indexing.has_value(), unit);
  content.subline = SummaryDisplay::sublineText(summary.sessions, unit);
  // The info button shows only in the cost unit. The price note shows only in the cost unit and
  // only when some price is unknown.
  content.showsInfoButton = unit == SummaryUnit::cost;
  content.showsPriceNote = unit == SummaryUnit::cost && summary.hasUnknownPrices;
  // With no tools, the body is the indexing row while indexing is under way, otherwise the empty
  // text. The chart, totals and segments then stay default.
  if (summary.tools.empty()) {
    if (indexing) {
      content.body = Content::Body::indexing;
      content.indexing = indexing;
    } else {
      content.body = Content::Body::empty;
      content.emptyText = SummaryDisplay::emptyText(summary);
    }
    return content;
  }
  content.body = Content::Body::full;
  for (const auto& tool : summary.tools) content.toolLines.push_back(SummaryDisplay::toolLineDetail(tool, unit));
  content.chart = makeDailyChartModel(summary, unit, calendar);
  content.totals = SummaryDisplay::totalsStats(summary);
  // The by-type title follows the unit.
  content.byTypeTitle = unit == SummaryUnit::cost ? "Cost by type" : "Tokens by type";
  content.segments = SummaryDisplay::typeSegments(summary, unit);
  return content;
}

SummarySection::SummarySection(std::shared_ptr<const Calendar> calendar, QWidget* parent)
    : QWidget(parent), calendar_(std::move(calendar)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(20);

  // Header: the figures on the left, the unit switch on the right, the
  // switch's text on the headline's baseline.
  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(0, 0, 0, 0);
  headerRow->setSpacing(12);
  QVBoxLayout* figures = nullptr;
  QWidget* figuresColumn = column(header, 4, &figures);
  headline_ = new HeadlineText(figuresColumn);
  figures->addWidget(headline_);
  auto* sublineRow = new QWidget(figuresColumn);
  auto* sublineLayout = new QHBoxLayout(sublineRow);
  sublineLayout->setContentsMargins(0, 0, 0, 0);
  // Four points from the text to the symbol, the ring's room included.
  sublineLayout->setSpacing(4 - static_cast<int>(FocusRing::room));
  subline_ = new TextLabel(Fonts::system(13), SystemColors::secondaryLabel(), sublineRow);
  sublineLayout->addWidget(subline_);
  // The callback captures this; the button is a child of the section, so it cannot outlive it.
  infoButton_ = new InfoButton([this] { toggleInfo(); }, sublineRow);
  sublineLayout->addWidget(infoButton_, 0, Qt::AlignVCenter);
  sublineLayout->addStretch(1);
  figures->addWidget(sublineRow);
  priceNote_ = new TextLabel(Fonts::system(11), SystemColors::tertiaryLabel(), figuresColumn);
  priceNote_->setPlainText(QString::fromUtf8(priceNote));
  figures->addWidget(priceNote_);
  headerRow->addWidget(figuresColumn, 1);

  unitPicker_ = new SegmentedControl(QStringLiteral("Unit"), {QStringLiteral("$"), QStringLiteral("Tokens")},
                                     SegmentedControl::Style::small(), header);
  const double headlineBaseline = QFontMetricsF(HeadlineText::font()).ascent();
  const QFontMetricsF pickerMetrics(unitPicker_->font());
  // Estimates the picker's text baseline as if the text were centred vertically, so the top margin
  // can line it up with the headline's baseline. Example: headline ascent 32, picker height 22,
  // ascent 12, descent 3 give (22+12−3)/2 = 15.5, so the margin is lround(16.5) = 17. A negative
  // margin is clamped to 0.
  const double pickerBaseline =
      (unitPicker_->sizeHint().height() + pickerMetrics.ascent() - pickerMetrics.descent()) / 2;
  auto* pickerColumn = new QVBoxLayout;
  pickerColumn->setContentsMargins(0, std::max(0, static_cast<int>(std::lround(headlineBaseline - pickerBaseline))), 0,
                                   0);
  pickerColumn->addWidget(unitPicker_);
  pickerColumn->addStretch(1);
  headerRow->addLayout(pickerColumn);
  connect(unitPicker_, &SegmentedControl::chosen, this,
          [this](int index) { emit unitChosen(index == 0 ? SummaryUnit::cost : SummaryUnit::tokens); });
  stack->addWidget(header);

  indexingRow_ = new IndexingRow(this);
  stack->addWidget(indexingRow_);
  emptyText_ = new TextLabel(Fonts::system(13), SystemColors::secondaryLabel(), this);
  stack->addWidget(emptyText_);
  toolLines_ = column(this, 12, &toolLinesLayout_);
  stack->addWidget(toolLines_);
  chart_ = new DailyChart(this);
  stack->addWidget(chart_);

  QVBoxLayout* totalsLayout = nullptr;
  totals_ = column(this, 10, &totalsLayout);
  totalsLayout->addWidget(new SectionTitle(QStringLiteral("Totals"), totals_));
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(12);
  grid->setVerticalSpacing(12);
  // Five cells fill a three-column grid: i/3 picks the row and i%3 the column. Cells 0–2 go in row
  // 0, and cells 3–4 in row 1.
  for (int i = 0; i < 5; ++i) {
    QVBoxLayout* cellLayout = nullptr;
    QWidget* cell = column(totals_, 2, &cellLayout);
    // An ignored horizontal policy lets the equal column stretches split the width evenly,
    // whatever the text.
    cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* label = new TextLabel(Fonts::system(11), SystemColors::secondaryLabel(), cell);
    auto* value = new TextLabel(Fonts::monospacedDigits(16, QFont::Medium), SystemColors::label(), cell);
    cellLayout->addWidget(label);
    cellLayout->addWidget(value);
    totalLabels_.push_back(label);
    totalValues_.push_back(value);
    grid->addWidget(cell, i / 3, i % 3);
  }
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  totalsLayout->addLayout(grid);
  stack->addWidget(totals_);

  QVBoxLayout* byTypeLayout = nullptr;
  byTypeBlock_ = column(this, 10, &byTypeLayout);
  byTypeTitle_ = new SectionTitle(QString(), byTypeBlock_);
  byTypeLayout->addWidget(byTypeTitle_);
  byType_ = new ByTypeBar(byTypeBlock_);
  byTypeLayout->addWidget(byType_);
  stack->addWidget(byTypeBlock_);
  stack->addStretch(1);

  // Applies an empty summary once, so every part has a defined state before the first real data
  // and applied_ becomes true.
  setContent(UsageSummary::empty(), std::nullopt, SummaryUnit::cost);
}

void SummarySection::setContent(const UsageSummary& summary, const std::optional<IndexingProgress>& indexing,
                                SummaryUnit unit) {
  // Stored before apply, because apply reads unit_ to select the picker segment.
  unit_ = unit;
  apply(makeContent(summary, indexing, unit, *calendar_));
}

void SummarySection::apply(Content content) {
  // The first call always applies. After that, identical content changes nothing.
  if (applied_ && content == content_) return;
  // Compared before content_ is replaced by the move.
  const bool toolsChanged = !applied_ || content.toolLines != content_.toolLines;
  content_ = std::move(content);
  applied_ = true;

  static_cast<HeadlineText*>(headline_)->setText(qs(content_.headline));
  subline_->setPlainText(content_.subline);
  infoButton_->setVisible(content_.showsInfoButton);
  // Closing the popup runs its hide callback, which clears infoPopup_.
  if (!content_.showsInfoButton && infoPopup_ != nullptr) infoPopup_->close();
  priceNote_->setVisible(content_.showsPriceNote);
  // The picker shows the unit that was passed in, not just the segment that was clicked.
  unitPicker_->setSelectedIndex(unit_ == SummaryUnit::cost ? 0 : 1);

  const bool full = content_.body == Content::Body::full;
  indexingRow_->setVisible(content_.body == Content::Body::indexing);
  // Progress is set only when present; otherwise the row stays hidden.
  if (content_.indexing) indexingRow_->setProgress(*content_.indexing);
  emptyText_->setVisible(content_.body == Content::Body::empty);
  emptyText_->setPlainText(content_.emptyText);

  if (toolsChanged) {
    // Removes each item from the front, deleting its row widget and the layout item. New rows are
    // then added in the order of the content's lines.
    while (QLayoutItem* item = toolLinesLayout_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const auto& line : content_.toolLines) toolLinesLayout_->addWidget(new ToolRow(line, toolLines_));
  }
  toolLines_->setVisible(full);
  chart_->setVisible(full);
  chart_->setModel(content_.chart);
  totals_->setVisible(full);
  // Runs over the five cells. Totals beyond five are not shown, and cells without a total get
  // blank text and a blank accessible name.
  for (std::size_t i = 0; i < totalLabels_.size(); ++i) {
    const bool present = i < content_.totals.size();
    totalLabels_[i]->setPlainText(present ? content_.totals[i].label : std::string());
    totalValues_[i]->setPlainText(present ? content_.totals[i].value : std::string());
    totalLabels_[i]->parentWidget()->setAccessibleName(
        present ? qs(content_.totals[i].label + " " + content_.totals[i].value) : QString());
  }
  byTypeBlock_->setVisible(full);
  byTypeTitle_->setPlainText(content_.byTypeTitle);
  byType_->setSegments(content_.segments);
  // relayoutFrom is called on each part whose height can change with the content, including the
  // column holding the price note.
  for (QWidget* part : {toolLines_, static_cast<QWidget*>(totals_), byTypeBlock_, priceNote_->parentWidget()}) {
    relayoutFrom(part);
  }
}

SummarySection::~SummarySection() {
  if (infoPopup_ != nullptr) {
    // The popup is a window of its own; it must not call back into a gone section.
    auto* popup = std::exchange(infoPopup_, nullptr);
    popup->hide();
    popup->deleteLater();
  }
}

QWidget* SummarySection::infoPopup() const { return infoPopup_; }

// The cast holds because the constructor creates headline_ as a HeadlineText.
QString SummarySection::headlineText() const { return static_cast<HeadlineText*>(headline_)->text(); }

void SummarySection::toggleInfo() {
  // A second press closes the open popup. With WA_DeleteOnClose it is deleted, and its callback
  // resets infoPopup_.
  if (infoPopup_ != nullptr) {
    infoPopup_->close();
    return;
  }
  // The callback is the only place that clears infoPopup_ once the popup closes.
  auto* popup = new InfoPopup([this] { infoPopup_ = nullptr; }, palette());
  infoPopup_ = popup;
  // Sizes the popup first, so its width is known for centring.
  popup->adjustSize();
  // The anchor is the button's horizontal middle at the ring-free bottom edge. Centring the popup
  // on it puts the arrow's tip, at the middle of the top edge, there.
  const QPoint anchor = infoButton_->mapToGlobal(
      QPoint(infoButton_->width() / 2, infoButton_->height() - static_cast<int>(FocusRing::room)));
  popup->move(anchor.x() - popup->width() / 2, anchor.y());
  popup->show();
  // The transition starts only after the window is shown.
  popup->appear();
}

}  // namespace tokvane
