#pragma once

#include <QWidget>
#include <memory>

#include "TokvaneCore/Foundation/Calendar.hpp"

namespace tokvane {

class AppModel;
class Preferences;
class Subscription;

// The popover's content width, at which a summary tab is measured until
// something gives it a size.
inline constexpr int statsContentWidth = 388;

// What the Stats and Models tabs share: each follows the model's summary
// and indexing progress and the preference of the summary unit, which the
// Stats tab's switch writes. The model and the preferences must outlive the
// tab. A tab's natural height is its height for its width (the popover's
// content width until it is laid out); it calls updateGeometry whenever
// that height may have changed.
class SummaryTabPage : public QWidget {
 public:
  SummaryTabPage(AppModel& model, Preferences& preferences, QWidget* parent);
  ~SummaryTabPage() override;

  QSize sizeHint() const override;

 protected:
  // Shows the model's summary and progress in the chosen unit.
  virtual void refresh() = 0;
  // The calendar the ledger's days are counted in.
  static std::shared_ptr<const Calendar> localCalendar();

  AppModel& model_;
  Preferences& preferences_;

 private:
  std::shared_ptr<Subscription> modelSubscription_;
  std::shared_ptr<Subscription> preferencesSubscription_;
};

}  // namespace tokvane
