// The order Tab goes through each window of the tray program: top to
// bottom, leading to trailing, one stop per control and none for a
// container that cannot be acted on (a scroll area, a plain frame).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <memory>

#include "Tokvane/Onboarding/OnboardingSteps.hpp"
#include "Tokvane/Popover/PopoverController.hpp"
#include "Tokvane/Settings/SettingsWindow.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"
#include "VuroOnboarding/OnboardingView.hpp"
#include "VuroOnboarding/OnboardingWindowController.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/SettingsSidebar.hpp"
#include "VuroUpdates/Updater.hpp"
#include "tests/interface/support/FakeLoginItem.hpp"
#include "tests/interface/support/PopoverModel.hpp"
#include "tests/interface/support/SummaryModelHarness.hpp"
#include "tests/support/FocusChain.hpp"

namespace tokvane {
namespace {

using popovertest::PopoverModel;
using popovertest::topPanelAnchor;
using popovertest::waitUntil;
using testing::tabChain;

// A fixed instant, so each reset time derived from it stays the same from run to run.
const Date now = Date::fromUnix(1767225600);

// One live session window resetting an hour from now. Both providers get it, so the Usage tab has
// limit content to put in its chain.
ProviderLimits limitsWithOneWindow() {
  ProviderLimits limits;
  limits.windows = {LimitWindow("s", "Session", 0.4, 18000, now + 3600, LimitSource::live())};
  return limits;
}

// Matches the accessible name "View" because a window can hold several SegmentedControls ("Unit",
// "Breakdown"). Returns nullptr when none carries that name.
SegmentedControl* tabPicker(QWidget& window) {
  for (auto* picker : window.findChildren<SegmentedControl*>()) {
    if (picker->accessibleName() == QStringLiteral("View")) return picker;
  }
  return nullptr;
}

// Opens the popover once its content is measured and walks its Tab order
// from the tab picker; empty where the platform gives no window the focus.
QStringList popoverChain(PopoverController& controller) {
  // The popover is shown only after its content has a height. If that never happens, the case
  // fails and returns an empty chain.
  if (!waitUntil([&] { return controller.height().contentHeight() > 0; })) {
    ADD_FAILURE() << "the popover's content was never measured";
    return {};
  }
  controller.show(topPanelAnchor());
  // A few event-loop passes let the queued show and layout events run before the chain is walked.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QWidget& window = *controller.window();
  SegmentedControl* picker = tabPicker(window);
  QStringList chain;
  // With no picker the chain stays empty, so the caller treats this case like a platform that
  // gives no focus.
  if (picker == nullptr) {
    ADD_FAILURE() << "the popover has no tab picker";
  } else {
    chain = tabChain(window, *picker);
  }
  // Closed on every path once shown, so the next case opens a fresh window.
  controller.close();
  return chain;
}

TEST(FocusChain, ThePopoverOnEachTab) {
  const QString manage = QStringLiteral("Manage usage \u2197");
  struct Case {
    PopoverTab tab;
    QStringList stops;
  };
  const std::vector<Case> cases = {
      {PopoverTab::usage, {"View", manage, manage, "Refresh", "Settings", "Quit"}},
      {PopoverTab::stats, {"View", "About the API estimate", "Unit", "Refresh", "Settings", "Quit"}},
      {PopoverTab::models, {"View", "Refresh", "Settings", "Quit"}},
  };
  // Each case builds its own harness and controller, so the tab chosen in one case does not carry
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tab));
    PopoverModel harness;
    harness.makePresent(ProviderID::claude);
    harness.makePresent(ProviderID::codex);
    harness.setLimits(ProviderID::claude, limitsWithOneWindow());
    harness.setLimits(ProviderID::codex, limitsWithOneWindow());
    harness.preferences.setPopoverTab(c.tab);
    PopoverController controller(*harness.model, harness.preferences, {}, harness.locations);
    const QStringList chain = popoverChain(controller);
    // GTEST_SKIP returns from the whole test, so the later cases are not run either.
    if (chain.isEmpty()) GTEST_SKIP() << "this platform gives no window the focus";
    EXPECT_EQ(chain, c.stops) << chain.join(" | ").toStdString();
  }
}

// With another machine's usage counted, the switch between every machine
// and this one comes first in the Stats and Models tabs, and the breakdown's
// picker (which then offers "Machine") follows.
TEST(FocusChain, ThePopoverWithOtherMachines) {
  const struct {
    PopoverTab tab;
    QStringList stops;
  } cases[] = {
      {PopoverTab::stats, {"View", "Machines", "About the API estimate", "Unit", "Refresh", "Settings", "Quit"}},
      {PopoverTab::models, {"View", "Machines", "Breakdown", "Refresh", "Settings", "Quit"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tab));
    // Order matters here: usage is added and the other machine shared before publish, and the tab
    // is set afterwards. The controller then sees a model that already counts a second machine.
    testing::SummaryModelHarness h;
    h.add(ProviderID::claude, "claude-sonnet-4-5", 0, TokenCounts{1'000'000, 0, 0, 0, 10'000, 0});
    h.shareWithAnotherMachine("desk", TokenCounts{2'000'000, 0, 0, 0, 0, 0});
    h.publish();
    h.preferences.setPopoverTab(c.tab);
    PopoverController controller(*h.model, h.preferences, {}, h.locations);
    const QStringList chain = popoverChain(controller);
    if (chain.isEmpty()) GTEST_SKIP() << "this platform gives no window the focus";
    EXPECT_EQ(chain, c.stops) << chain.join(" | ").toStdString();
  }
}

// Reports an updater as available and does nothing when asked to check. This lets the About page
// show its update button without any network.
class NoUpdater final : public vuro::Updater {
 public:
  bool isAvailable() const override { return true; }
  void checkForUpdates() override {}
};

TEST(FocusChain, TheSettingsWindowOnEachPage) {
  struct Case {
    QString page;
    QStringList stops;
  };
  const std::vector<Case> cases = {
      {"general",
       {"Search", "Settings pages", "Launch at login", "Show in the menu bar", "Provider", "Limit",
        "Show time to reset", "Tint the icon", "Warning below", "Critical below"}},
      {"providers",
       {"Search", "Settings pages", "Claude", "Move Claude down", "Live limits", "Re-read history", "Codex",
        "Move Codex up", "Move Codex down", "Re-read history", "Grok", "Move Grok up", "Move Grok down",
        "Re-read history", "Cursor", "Move Cursor up", "Re-read history"}},
      {"machines",
       {"Search", "Settings pages", "Share usage with my other machines", "Choose…", "This machine's name"}},
      {"about", {"Search", "Settings pages", "Check for Updates…", "Website", "What's New", "Contact Support"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page.toStdString());
    PopoverModel harness;
    NoUpdater updater;
    // A fake login item and a no-op callback keep the General page's "Launch at login" toggle away
    // from the real session.
    vuro::LaunchAtLogin launchAtLogin{std::make_shared<testing::FakeLoginItem>(), [](const QString&) {}};
    auto controller =
        makeSettingsWindow(updater, *harness.model, harness.preferences, launchAtLogin, harness.locations);
    controller->show(c.page);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QWidget& window = *controller->window();
    // The first QLineEdit in the window is the search field, where every expected chain begins.
    auto* search = window.findChild<QLineEdit*>();
    ASSERT_NE(search, nullptr);
    const QStringList chain = tabChain(window, *search);
    if (chain.isEmpty()) GTEST_SKIP() << "this platform gives no window the focus";
    EXPECT_EQ(chain, c.stops) << chain.join(" | ").toStdString();
    // Closed before the next page's window is made.
    window.close();
  }
}

TEST(FocusChain, TheWelcomeWindowAtEachStep) {
  struct Case {
    std::vector<ProviderID> found;
    QString step;
    QStringList stops;
  };
  const std::vector<Case> cases = {
      {{ProviderID::claude}, "welcome", {"Continue"}},
      {{ProviderID::claude}, "keychain", {"Launch Tokvane at login", "Continue"}},
      {{}, "widget", {"Launch Tokvane at login", "Start Using Tokvane"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.toStdString());
    PopoverModel harness;
    for (ProviderID provider : c.found) harness.makePresent(provider);
    std::vector<vuro::OnboardingStep> steps =
        onboardingSteps(harness.locations, harness.preferences, vuro::LaunchAtLogin::shared());
    // Linear search for the step's id; if it is absent, start ends equal to the number of steps.
    int start = 0;
    while (start < static_cast<int>(steps.size()) && steps[static_cast<size_t>(start)].id != c.step) ++start;
    // The finish callback does nothing; only the focus order is under test.
    vuro::OnboardingWindowController controller(onboardingWindowTitle(), onboardingWindowSize(), [] {});
    controller.show(std::move(steps), start, onboardingFinishTitle());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QWidget& window = *controller.window();
    auto* view = window.findChild<vuro::OnboardingView*>();
    ASSERT_NE(view, nullptr);
    // From the topmost stop.
    QWidget* first = view->mainButton();
    // Starts from the main button, then takes any visible, enabled, Tab-focusable child that sits
    // higher in the view. A strict comparison of y means that at equal height the earlier
    // candidate stays.
    for (QWidget* stop : view->findChildren<QWidget*>()) {
      if ((stop->focusPolicy() & Qt::TabFocus) && stop->isVisibleTo(view) && stop->isEnabled() &&
          stop->mapTo(view, QPoint()).y() < first->mapTo(view, QPoint()).y()) {
        first = stop;
      }
    }
    const QStringList chain = tabChain(window, *first);
    if (chain.isEmpty()) GTEST_SKIP() << "this platform gives no window the focus";
    EXPECT_EQ(chain, c.stops) << chain.join(" | ").toStdString();
    window.close();
  }
}

}  // namespace
}  // namespace tokvane
