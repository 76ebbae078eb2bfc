/*
 * Shows an index run's progress as a line of text above a painted 4-pixel bar. setProgress stores
 * the progress, rewrites the text through SummaryDisplay, renames the bar for screen readers and
 * repaints it. The bar keeps no state of its own: on each paint and each accessibility query it
 * reads the owner's progress through filledFraction.
 */
#include "Tokvane/Popover/IndexingRow.hpp"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "Tokvane/Popover/SummaryDisplay.hpp"
#include "TokvaneQt/Accessibility/PaintedAccessible.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "TokvaneQt/Logos/ProviderAccent.hpp"

namespace tokvane {

namespace {

// The bar; a screen reader reads it as a progress bar named by the row's
// text, its value the percent read.
class ProgressStrip final : public QWidget, public PaintedAccessible {
 public:
  ProgressStrip(const IndexingRow& owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    installPaintedAccessibility();
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  QAccessible::Role accessibleRole() const override { return QAccessible::ProgressBar; }
  std::optional<Meter> accessibleMeter() const override {
    // Example: 0.5 of 2.0 MB gives 25 and the text "25%".
    const double percent = IndexingRow::filledFraction(owner_.progress()) * 100;
    return Meter{percent, 0, 100, QString::number(qRound(percent)) + QLatin1Char('%')};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const Appearance appearance = appearanceOf(palette());
    const QRectF track(0, 0, width(), height());
    painter.setBrush(SystemColors::fill().resolve(appearance));
    painter.drawRoundedRect(track, 2, 2);
    const double fraction = IndexingRow::filledFraction(owner_.progress());
    if (fraction > 0) {
      painter.setBrush(accentColor(owner_.progress().provider).resolve(appearance));
      // The filled part is never narrower than the bar is tall, so a tiny fraction still shows as
      // a 4 by 4 rounded dot. For example, a 200-pixel track at 0.01 would be 2 wide and is
      // widened to 4.
      painter.drawRoundedRect(QRectF(0, 0, std::max(track.height(), track.width() * fraction), track.height()), 2, 2);
    }
  }

 private:
  const IndexingRow& owner_;
};

}  // namespace

double IndexingRow::filledFraction(const IndexingProgress& progress) {
  // A total of zero counts as 1 so nothing divides by zero: 0 of 0 gives 0, while 5 bytes of 0
  // gives 5 and is clamped to 1. The clamp also caps a read count that passed the total.
  const double total = std::max(static_cast<double>(progress.bytesTotal), 1.0);
  return std::clamp(static_cast<double>(progress.bytesRead) / total, 0.0, 1.0);
}

IndexingRow::IndexingRow(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  text_ = new TextLabel(Fonts::monospacedDigits(13), SystemColors::secondaryLabel(), this);
  column->addWidget(text_);
  bar_ = new ProgressStrip(*this, this);
  column->addWidget(bar_);
  // The text is filled from the default progress so the row reads sensibly before the first
  // setProgress.
  text_->setPlainText(SummaryDisplay::indexingText(progress_));
  bar_->setAccessibleName(text_->text());
}

void IndexingRow::setProgress(const IndexingProgress& progress) {
  // An unchanged progress returns early, so it causes no repaint and no screen-reader
  // announcement.
  if (progress == progress_) return;
  progress_ = progress;
  text_->setPlainText(SummaryDisplay::indexingText(progress_));
  bar_->setAccessibleName(text_->text());
  bar_->update();
  // Announced only after the accessible name is updated, so the change is read with the new text.
  announcePaintedChange(bar_);
}

QString IndexingRow::text() const { return text_->text(); }

}  // namespace tokvane
