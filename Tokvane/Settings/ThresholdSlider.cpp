#include "Tokvane/Settings/ThresholdSlider.hpp"

#include <QHBoxLayout>
#include <QSlider>
#include <utility>

#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"

namespace tokvane {

ThresholdSlider::ThresholdSlider(GeneralPageModel::SliderRange range, std::function<double()> read,
                                 std::function<void(double)> write, QWidget* parent)
    : QWidget(parent),
      range_(range),
      read_(std::move(read)),
      write_(std::move(write)),
      slider_(new QSlider(Qt::Horizontal, this)),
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
  slider_->setAccessibleDescription(percent_->text());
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
