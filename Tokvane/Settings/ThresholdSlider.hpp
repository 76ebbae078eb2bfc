#pragma once

#include <QWidget>
#include <functional>

#include "Tokvane/Settings/GeneralPageModel.hpp"
#include "TokvaneQt/Accessibility/PaintedAccessible.hpp"

class QSlider;

namespace tokvane {

class TextLabel;

// A threshold's slider (160 wide, stepped every 5 %) and its percent label
// (40 wide, trailing, tabular digits): the trailing control of a row.
//
// Only the user's move writes: a setting shown from code never does, so a
// stored value outside the range (a hand-edited file) is shown at the
// slider's end and stays stored until the user moves the slider. After each
// write both show what was stored, which the setter may have corrected; the
// label always shows the stored value itself. A screen reader reads the
// slider's value as that percentage and may set it, as the user would.
class ThresholdSlider final : public QWidget {
  Q_OBJECT

 public:
  ThresholdSlider(GeneralPageModel::SliderRange range, std::function<double()> read, std::function<void(double)> write,
                  QWidget* parent = nullptr);

  // Shows the stored value again.
  void refresh();

  QSlider* slider() const { return slider_; }
  QString percentText() const;

 private:
  void userActed();
  PaintedAccessible::Meter meter() const;
  void setPercent(double percent);

  GeneralPageModel::SliderRange range_;
  std::function<double()> read_;
  std::function<void(double)> write_;
  QSlider* slider_;
  TextLabel* percent_;
};

}  // namespace tokvane
