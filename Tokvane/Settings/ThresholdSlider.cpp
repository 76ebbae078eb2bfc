#include "Tokvane/Settings/ThresholdSlider.hpp"

#include <QHBoxLayout>
#include <QSlider>
#include <cmath>
#include <utility>

#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"

namespace tokvane {

namespace {

// The slider as a screen reader finds it: its value is the percentage the
// label shows (25 for "25%"), in steps of the slider's, not the position it
// sits on; a value set by an assistive technology is a move of the user's.
class PercentSlider final : public QSlider, public PaintedAccessible {
 public:
  PercentSlider(std::function<Meter()> meter, std::function<void(double)> set, QWidget* parent)
      : QSlider(Qt::Horizontal, parent), meter_(std::move(meter)), set_(std::move(set)) {
    installPaintedAccessibility();
  }

  QAccessible::Role accessibleRole() const override { return QAccessible::Slider; }
  std::optional<Meter> accessibleMeter() const override { return meter_(); }
  void setAccessibleValue(double value) override { set_(value); }

 private:
  std::function<Meter()> meter_;
  std::function<void(double)> set_;
};

}  // namespace

ThresholdSlider::ThresholdSlider(GeneralPageModel::SliderRange range, std::function<double()> read,
                                 std::function<void(double)> write, QWidget* parent)
    : QWidget(parent),
      range_(range),
      read_(std::move(read)),
      write_(std::move(write)),
      slider_(new PercentSlider([this] { return meter(); }, [this](double percent) { setPercent(percent); }, this)),
      percent_(new TextLabel(Fonts::monospacedDigits(13), SystemColors::label(), this)) {
  slider_->setRange(0, range_.maximumPosition());
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  slider_->setFixedWidth(160);
  percent_->setFixedWidth(40);
  percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(slider_, 0, Qt::AlignVCenter);
  layout->addWidget(percent_, 0, Qt::AlignVCenter);

  // Every move of the user's - a drag, a click on the groove, a key, the
  // wheel - is an action; setValue from code is not.
  connect(slider_, &QSlider::actionTriggered, this, [this] { userActed(); });
  refresh();
}

void ThresholdSlider::refresh() {
  const double stored = read_();
  slider_->setValue(GeneralPageModel::sliderPosition(stored, range_));
  percent_->setPlainText(GeneralPageModel::percentText(stored));
  announcePaintedChange(slider_);
}

PaintedAccessible::Meter ThresholdSlider::meter() const {
  const double stored = read_();
  const double shown = std::isfinite(stored) ? std::round(stored * 100) : range_.lower * 100;
  return {shown, range_.lower * 100, range_.upper * 100, GeneralPageModel::percentText(stored), range_.step * 100};
}

void ThresholdSlider::setPercent(double percent) {
  // As a key press: the nearest step, and nothing written at the end the
  // slider already sits on.
  const int position = GeneralPageModel::sliderPosition(percent / 100, range_);
  if (position == slider_->value()) return;
  write_(GeneralPageModel::sliderValue(position, range_));
  refresh();
}

QString ThresholdSlider::percentText() const { return percent_->text(); }

void ThresholdSlider::userActed() {
  // The action has placed the slider, its value follows once this returns.
  // A key pressed at the slider's end moves nothing and writes nothing.
  const int position = slider_->sliderPosition();
  if (position == slider_->value()) return;
  write_(GeneralPageModel::sliderValue(position, range_));
  // The setter may have corrected the value: the slider ends where the
  // stored value is.
  refresh();
}

}  // namespace tokvane
