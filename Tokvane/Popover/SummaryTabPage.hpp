#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Machines/MachineUsage.hpp"
#include "TokvaneCore/Summary/UsageSummary.hpp"
#include "TokvaneEngine/Indexing/IndexingProgress.hpp"
#include "TokvaneEngine/Settings/PreferenceValues.hpp"

namespace tokvane {

class AppModel;
class Preferences;
class SegmentedControl;
class Subscription;

// The popover's content width, at which a summary tab is measured until
// something gives it a size.
inline constexpr int statsContentWidth = 388;

// The page of the Stats and Models tabs: it holds the tab's content and
// hands it the model's summary and indexing progress in the preferred
// summary unit, now and whenever one of them changes. The model and the
// preferences must outlive the page. Its natural height is its height for
// its width (the popover's content width until it is laid out); it calls
// updateGeometry whenever that height may have changed.
class SummaryTabPage final : public QWidget {
  Q_OBJECT
 public:
  using Show = std::function<void(const UsageSummary&, const std::optional<IndexingProgress>&, SummaryUnit)>;

  SummaryTabPage(AppModel& model, Preferences& preferences, QWidget* parent);
  ~SummaryTabPage() override;

  // Fills the page with `content` (a child of the page), which `show`
  // brings up to date; shows the model's state at once.
  void setContent(QWidget* content, Show show);

  QSize sizeHint() const override;

  // The calendar the ledger's days are counted in.
  static std::shared_ptr<const Calendar> localCalendar();

  // What a summary tab shows: every machine's usage while another machine
  // is counted and the user chose all machines, else this machine's. The
  // switch between them shows only while there is a choice.
  struct Shown {
    const UsageSummary* summary = nullptr;
    bool offersScope = false;
    bool allMachines = false;
  };
  static Shown shownSummary(const UsageSummary& thisMachine, const std::optional<MachineUsage>& machines,
                            MachineScope scope);

  // Each machine's figures while the tab shows every machine's summary
  // (another machine counted, "All machines" chosen); none otherwise.
  std::vector<MachineUsage::Total> shownMachines() const;

  // The "All machines" / "This machine" switch, for tests and the screenshots.
  SegmentedControl* scopePicker() const { return scopePicker_; }

 private:
  void refresh();

  AppModel& model_;
  Preferences& preferences_;
  QWidget* content_ = nullptr;
  SegmentedControl* scopePicker_ = nullptr;
  QWidget* scopeRow_ = nullptr;
  Show show_;
  std::shared_ptr<Subscription> modelSubscription_;
  std::shared_ptr<Subscription> preferencesSubscription_;
};

}  // namespace tokvane
