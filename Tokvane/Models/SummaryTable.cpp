/*
 * Shows a ranked breakdown as pairs of Divider and BreakdownRowView inside rowsBox_, under a
 * header with a mode picker and a line of column titles, above a Show all / Show less button.
 * setSummary, setMachines, setMode and setShowAll store their input and call rebuild. rebuild
 * derives the rows from SummaryDisplay for the current mode and unit, refreshes the column title
 * and the button, and replaces the row widgets only when the rows or the count shown differ.
 * setShowAll animates rowsBox_'s height with Motion. The column widths are shared by header cells
 * and painted rows so the two line up.
 */
#include "Tokvane/Models/SummaryTable.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Tokvane/Popover/SectionTitle.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/Motion.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/Divider.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "TokvaneQt/Logos/LogoImage.hpp"
#include "TokvaneQt/Logos/ProviderAccent.hpp"

namespace tokvane {

namespace {

// The gap between cells and the rank column's width, used by both the header layout and the
// painted rows.
constexpr int cellSpacing = 8;
constexpr int rankWidth = 20;
constexpr double rowPadding = 7;
constexpr double barHeight = 2;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// One row: rank, logo and title over the share bar, cost, share, tokens.
class BreakdownRowView final : public QWidget {
 public:
  // Holds a copy of its row and paints every cell itself instead of using child labels.
  BreakdownRowView(SummaryDisplay::BreakdownRow row, QWidget* parent) : QWidget(parent), row_(std::move(row)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A screen reader gets the whole row as one string in painted order: rank, title, cost, share
    // and tokens, separated by spaces.
    setAccessibleName(
        qs(std::to_string(row_.rank) + " " + row_.title + " " + row_.cost + " " + row_.share + " " + row_.tokens));
    // A long title is shortened in the middle, where dated names differ: the
    // whole of it shows on hovering.
    setToolTip(qs(row_.title));
  }

  QSize sizeHint() const override {
    const double h = rowPadding + QFontMetricsF(Fonts::system(13)).height() + 4 + barHeight + rowPadding;
    return QSize(300, static_cast<int>(std::ceil(h)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = appearanceOf(palette());
    const QColor label = SystemColors::label().resolve(appearance);
    const QColor secondary = SystemColors::secondaryLabel().resolve(appearance);
    const QFont font = Fonts::monospacedDigits(13);
    const QFontMetricsF metrics(font);
    painter.setFont(font);

    // Cells from the right: tokens, share, cost; the title block takes the rest.
    const double right = width();
    // The cells are zero-height rectangles used only for their edges. In a row 300 wide, tokens
    // spans 250 to 300, share 194 to 242 and cost 108 to 186. The title starts at 28 with width
    // 108 - 8 - 28 = 72. A row that is too narrow gives the title width 0, never a negative one.
    const QRectF tokens(right - SummaryTable::tokensWidth, 0, SummaryTable::tokensWidth, 0);
    const QRectF share(tokens.left() - cellSpacing - SummaryTable::shareWidth, 0, SummaryTable::shareWidth, 0);
    const QRectF cost(share.left() - cellSpacing - SummaryTable::costWidth, 0, SummaryTable::costWidth, 0);
    const double titleLeft = rankWidth + cellSpacing;
    const double titleWidth = std::max(0.0, cost.left() - cellSpacing - titleLeft);

    // The block of title and bar is centred in the row, the other cells on it.
    const double blockHeight = metrics.height() + 4 + barHeight;
    const double blockTop = (height() - blockHeight) / 2;
    const double centreY = height() / 2.0;
    // This baseline centres one line of text vertically in the row, so the rank and the right-hand
    // cells sit level with the middle of the title block.
    const double cellBaseline = centreY - metrics.height() / 2 + metrics.ascent();

    painter.setPen(secondary);
    painter.drawText(QPointF(0, cellBaseline), QString::number(row_.rank));

    double x = titleLeft;
    const double titleBaseline = blockTop + metrics.ascent();
    // A row with a provider gets an 11-pixel logo centred on the title line, and the title moves
    // 16 pixels right. That gap stays even if the image is null.
    if (row_.provider) {
      const QImage logo = LogoImage::image(*row_.provider, 11, label, devicePixelRatioF());
      if (!logo.isNull()) painter.drawImage(QPointF(x, blockTop + (metrics.height() - 11) / 2), logo);
      x += 11 + 5;
    }
    painter.setPen(label);
    // The title is elided to what is left after the logo. With the 72-pixel title width above and
    // a logo, the text gets 56 pixels.
    painter.drawText(QPointF(x, titleBaseline),
                     metrics.elidedText(qs(row_.title), Qt::ElideMiddle, std::max(0.0, titleLeft + titleWidth - x)));

    // A fraction of zero or below draws no bar. Any positive fraction draws at least 2 pixels;
    // with titleWidth 72 and fraction 0.25 the bar is 18 wide.
    if (row_.fraction > 0) {
      QColor bar = row_.provider ? accentColor(*row_.provider).resolve(appearance) : secondary;
      bar.setAlphaF(bar.alphaF() * 0.85f);
      const double w = std::max(2.0, titleWidth * row_.fraction);
      painter.setPen(Qt::NoPen);
      painter.setBrush(bar);
      painter.drawRoundedRect(QRectF(titleLeft, blockTop + metrics.height() + 4, w, barHeight), 1, 1);
    }

    // Right-aligns text by starting it its own advance left of the cell's right edge; text wider
    // than the cell runs out to the left.
    auto trailing = [&](const QRectF& cell, const std::string& text, const QColor& colour) {
      const QString t = qs(text);
      painter.setPen(colour);
      painter.drawText(QPointF(cell.right() - metrics.horizontalAdvance(t), cellBaseline), t);
    };
    trailing(cost, row_.cost, label);
    trailing(share, row_.share, secondary);
    trailing(tokens, row_.tokens, secondary);
  }

 private:
  SummaryDisplay::BreakdownRow row_;
};

TextLabel* headerCell(const QString& text, int width, Qt::Alignment alignment, QWidget* parent) {
  auto* cell = new TextLabel(Fonts::system(11), SystemColors::secondaryLabel(), parent);
  cell->setPlainText(text);
  cell->setAlignment(alignment | Qt::AlignVCenter);
  // A width of 0 leaves the cell to its layout, as the Model column uses.
  if (width > 0) cell->setFixedWidth(width);
  return cell;
}

// The picker's segments, in the order of allBreakdownModes.
QStringList modeLabels(bool machines) {
  QStringList labels;
  // Drops the machine segment when machines are not offered. The other modes keep
  // allBreakdownModes' order.
  for (const BreakdownMode mode : allBreakdownModes) {
    if (mode == BreakdownMode::machine && !machines) continue;
    labels << QString::fromUtf8(breakdownModeLabel(mode).data());
  }
  return labels;
}

int modeIndex(BreakdownMode mode) {
  // A mode absent from allBreakdownModes yields the array's size.
  return static_cast<int>(std::find(allBreakdownModes.begin(), allBreakdownModes.end(), mode) -
                          allBreakdownModes.begin());
}

}  // namespace

// For example, 8 rows folded show 5, 4 rows show 4 either way, and 8 rows with showAll show 8.
std::size_t SummaryTable::visibleCount(std::size_t rows, bool showAll) {
  if (showAll || rows <= static_cast<std::size_t>(foldedRows)) return rows;
  return static_cast<std::size_t>(foldedRows);
}

// With 8 rows the button reads "Show all 8" when folded and "Show less" when open. With 5 or fewer
// rows the text is empty, and updateToggle hides the button.
std::string SummaryTable::toggleTitle(std::size_t rows, bool showAll) {
  if (rows <= static_cast<std::size_t>(foldedRows)) return {};
  return showAll ? "Show less" : "Show all " + std::to_string(rows);
}

SummaryTable::SummaryTable(std::shared_ptr<const Calendar> calendar, QWidget* parent)
    : QWidget(parent), calendar_(std::move(calendar)) {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(8);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(new SectionTitle(QStringLiteral("Breakdown"), this), 0, Qt::AlignVCenter);
  header->addStretch(1);
  // Starts without the machine segment; setMachines adds it once more than one machine is counted.
  modePicker_ =
      new SegmentedControl(QStringLiteral("Breakdown"), modeLabels(false), SegmentedControl::Style::small(), this);
  header->addWidget(modePicker_, 0, Qt::AlignVCenter);
  connect(modePicker_, &SegmentedControl::chosen, this,
          [this](int index) { setMode(allBreakdownModes[static_cast<std::size_t>(index)]); });
  stack->addLayout(header);

  auto* table = new QVBoxLayout;
  table->setContentsMargins(0, 0, 0, 0);
  table->setSpacing(0);
  auto* columns = new QHBoxLayout;
  columns->setContentsMargins(0, 0, 0, 6);
  columns->setSpacing(cellSpacing);
  columns->addWidget(headerCell(QStringLiteral("#"), rankWidth, Qt::AlignLeft, this));
  titleColumn_ = headerCell(QStringLiteral("Model"), 0, Qt::AlignLeft, this);
  // The Ignored horizontal policy keeps a long mode label from widening the table; the label takes
  // what the fixed columns leave.
  titleColumn_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  columns->addWidget(titleColumn_, 1);
  columns->addWidget(headerCell(QStringLiteral("Cost"), costWidth, Qt::AlignRight, this));
  columns->addWidget(headerCell(QStringLiteral("Share"), shareWidth, Qt::AlignRight, this));
  columns->addWidget(headerCell(QStringLiteral("Tokens"), tokensWidth, Qt::AlignRight, this));
  table->addLayout(columns);
  rowsBox_ = new QWidget(this);
  rowsLayout_ = new QVBoxLayout(rowsBox_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  rowsLayout_->setSpacing(0);
  table->addWidget(rowsBox_);
  stack->addLayout(table);

  toggle_ = new QPushButton(this);
  toggle_->setFlat(true);
  toggle_->setCursor(Qt::PointingHandCursor);
  toggle_->setFont(Fonts::system(12));
  toggle_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
  toggle_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(toggle_, &QPushButton::clicked, this, [this] { setShowAll(!showAll_); });
  stack->addWidget(toggle_, 0, Qt::AlignLeft);
  stack->addStretch(1);

  // Builds the title, button and rows from the empty summary so the widget is complete before any
  // setSummary; this also sets built_.
  rebuild();
}

void SummaryTable::setSummary(const UsageSummary& summary, SummaryUnit unit) {
  // An equal summary and unit are ignored once built, so the row widgets stay as they are.
  if (built_ && summary == summary_ && unit == unit_) return;
  summary_ = summary;
  unit_ = unit;
  rebuild();
}

void SummaryTable::setMachines(std::vector<MachineUsage::Total> machines) {
  if (machines == machines_) return;
  machines_ = std::move(machines);
  const bool offered = offersMachines();
  modePicker_->setOptions(modeLabels(offered));
  // Losing the machines while in machine mode falls back to model mode, whose rebuild replaces the
  // machine rows.
  if (!offered && mode_ == BreakdownMode::machine) {
    setMode(BreakdownMode::model);
    return;
  }
  // Only the machine mode reads machines_, so other modes need no rebuild.
  if (mode_ == BreakdownMode::machine) rebuild();
}

bool SummaryTable::offersMachines() const {
  // Counts the machines MachineRoster counts: 0 or 1 offers no machine mode, 2 or more offer it.
  return std::count_if(machines_.begin(), machines_.end(), [](const MachineUsage::Total& machine) {
           return MachineRoster::isCounted(machine.standing);
         }) > 1;
}

void SummaryTable::setMode(BreakdownMode mode) {
  if (mode == BreakdownMode::machine && !offersMachines()) return;
  // The segment is selected even when the mode is unchanged, so a picker whose segments were just
  // replaced shows the current mode.
  modePicker_->setSelectedIndex(modeIndex(mode));
  if (mode == mode_) return;
  mode_ = mode;
  rebuild();
}

void SummaryTable::setShowAll(bool showAll) {
  if (showAll == showAll_) return;
  showAll_ = showAll;
  // The list opens or closes with a spring: its box grows to the new rows'
  // height, or shrinks to the first five before the rest go.
  const int from = rowsBox_->isVisible() ? rowsBox_->height() : 0;
  // Opening rebuilds first so the added rows exist and sizeHint counts them. Closing keeps every
  // row during the animation and only changes the button text.
  if (showAll) rebuild();
  else updateToggle();
  // Closing targets the height of the first five divider-and-row pairs, measured while they are
  // still in place. For 8 rows, that sums the first 10 layout items.
  const int to = showAll ? rowsBox_->sizeHint().height() : rowHeightSum(visibleCount(rows_.size(), false));
  Motion::animate(this, foldMotion_, from, to, Motion::springMilliseconds, [this, to, showAll](double height) {
    if (height != to) {
      // The rows keep their heights; the box shows what it has room for.
      rowsBox_->setFixedHeight(static_cast<int>(std::lround(height)));
    } else {
      // At the end, closing removes the rows beyond five, and the fixed height is lifted so the
      // box follows its content again.
      if (!showAll) rebuild();
      rowsBox_->setMinimumHeight(0);
      rowsBox_->setMaximumHeight(QWIDGETSIZE_MAX);
    }
    relayoutFrom(rowsBox_);
  });
}

int SummaryTable::rowHeightSum(std::size_t rows) const {
  // Each row is a divider and the row itself.
  int height = 0;
  // Items alternate divider and row, so n rows are the first 2n items; items without a widget add
  // nothing.
  for (int i = 0; i < rowsLayout_->count() && i < static_cast<int>(2 * rows); ++i) {
    if (QWidget* widget = rowsLayout_->itemAt(i)->widget()) height += widget->sizeHint().height();
  }
  return height;
}

int SummaryTable::visibleRowCount() const { return static_cast<int>(shownCount_); }

QStringList SummaryTable::rowToolTips() const {
  QStringList tips;
  for (int i = 0; i < rowsLayout_->count(); ++i) {
    // The dynamic_cast skips the dividers.
    if (auto* row = dynamic_cast<BreakdownRowView*>(rowsLayout_->itemAt(i)->widget())) tips << row->toolTip();
  }
  return tips;
}

QString SummaryTable::titleColumnText() const { return titleColumn_->text(); }

void SummaryTable::updateToggle(std::optional<std::size_t> rows) {
  // rebuild passes its new row count because rows_ still holds the old rows at that point.
  const std::string toggleText = toggleTitle(rows.value_or(rows_.size()), showAll_);
  toggle_->setVisible(!toggleText.empty());
  toggle_->setText(qs(toggleText));
  QPalette link = toggle_->palette();
  link.setColor(QPalette::ButtonText, SystemColors::link().resolve(palette()));
  toggle_->setPalette(link);
  relayoutFrom(toggle_);
}

void SummaryTable::rebuild() {
  std::vector<SummaryDisplay::BreakdownRow> rows =
      mode_ == BreakdownMode::machine ? SummaryDisplay::machineRows(machines_, unit_)
                                      : SummaryDisplay::breakdownRows(summary_, mode_, unit_, *calendar_);
  const std::size_t count = visibleCount(rows.size(), showAll_);
  titleColumn_->setPlainText(QString::fromUtf8(breakdownModeLabel(mode_).data()));
  // The title and button are refreshed before the early return, even when the rows turn out
  // unchanged.
  updateToggle(rows.size());

  // Identical rows and count keep the existing widgets; the first call always builds.
  if (built_ && rows == rows_ && count == shownCount_) return;
  rows_ = std::move(rows);
  shownCount_ = count;
  built_ = true;
  // Painting is held off while the old pairs are deleted and the new ones added, so the box is
  // never drawn half-built.
  rowsBox_->setUpdatesEnabled(false);
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (std::size_t i = 0; i < shownCount_; ++i) {
    rowsLayout_->addWidget(new Divider(rowsBox_));
    rowsLayout_->addWidget(new BreakdownRowView(rows_[i], rowsBox_));
  }
  rowsBox_->setUpdatesEnabled(true);
  relayoutFrom(rowsBox_);
}

}  // namespace tokvane
