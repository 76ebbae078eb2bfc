/*
 * Tests how onboarding decides its steps and how those steps appear on screen. planOnboarding,
 * welcomeRows and detectTools are checked directly, against fixed tool presences and against files
 * placed in a temporary home. The fixture then builds real steps with onboardingSteps from that
 * home, preferences over in-memory defaults, and a launch-at-login switch over a fake login item.
 * Tests show each step's content and inspect its labels, its toggle and its accessible controls.
 * The IDs welcome, keychain and widget link the plan cases to the steps that get built.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>
#include <vector>

#include "Tokvane/Onboarding/OnboardingStepViews.hpp"
#include "Tokvane/Onboarding/OnboardingSteps.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroOnboarding/OnboardingView.hpp"
#include "VuroOnboarding/OnboardingWindowController.hpp"
#include "VuroSettings/SettingsSwitch.hpp"
#include "tests/interface/support/FakeLoginItem.hpp"
#include "tests/support/AccessibleControls.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using testing::FakeLoginItem;

// Step IDs that a plan can hold, compared with plan.stepIDs and with each built step's id.
const QString welcome = QStringLiteral("welcome");
const QString keychain = QStringLiteral("keychain");
const QString widget = QStringLiteral("widget");

// Presence list in the fixed order claude, codex, grok, cursor; plan, welcome-row and detection
// expectations compare against it element by element.
std::vector<ToolPresence> tools(bool claude, bool codex, bool grok, bool cursor) {
  return {
      {ProviderID::claude, claude}, {ProviderID::codex, codex}, {ProviderID::grok, grok}, {ProviderID::cursor, cursor}};
}

// One expected plan: step IDs in order, plus the ID of the step that carries the launch-at-login
// toggle.
struct PlanCase {
  const char* name;
  bool claudeFound;
  bool liveLimits;
  std::vector<QString> steps;
  QString toggleOn;
};

TEST(OnboardingPlan, TheLoginStepComesOnlyWhenClaudeCodesLoginWillBeRead) {
  // The keychain step appears only when Claude Code is found and live limits are on; in every
  // other case the toggle moves to the widget step.
  const std::vector<PlanCase> cases = {
      {"found, live limits on", true, true, {welcome, keychain, widget}, keychain},
      {"found, live limits off", true, false, {welcome, widget}, widget},
      {"absent, live limits on", false, true, {welcome, widget}, widget},
      {"absent, live limits off", false, false, {welcome, widget}, widget},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The other tools change nothing.
    for (bool others : {false, true}) {
      // Each case runs once with the other three tools absent and once with them present, and both
      // runs must give the same plan; detected must return the input unchanged.
      const OnboardingPlan plan = planOnboarding(tools(c.claudeFound, others, others, others), c.liveLimits);
      EXPECT_EQ(plan.stepIDs, c.steps);
      EXPECT_EQ(plan.launchToggleStep, c.toggleOn);
      EXPECT_EQ(plan.detected, tools(c.claudeFound, others, others, others));
    }
  }
}

TEST(OnboardingPlan, TheWelcomeListNamesEveryToolInOrderWithWhatWasFound) {
  // With nothing found, every row has the dashed circle, is unmarked and notes "not found", in the
  // fixed tool order.
  const std::vector<WelcomeRow> none = welcomeRows(tools(false, false, false, false));
  const QString circle = QStringLiteral("circle.dashed");
  const QString notFound = QStringLiteral("not found");
  EXPECT_EQ(none, (std::vector<WelcomeRow>{{circle, false, QStringLiteral("Claude Code"), notFound},
                                           {circle, false, QStringLiteral("Codex"), notFound},
                                           {circle, false, QStringLiteral("Grok Build"), notFound},
                                           {circle, false, QStringLiteral("Cursor"), notFound}}));
  // With Claude and Grok found, their rows switch to the filled checkmark with an empty note,
  // while Codex, at index 1, keeps "not found".
  const std::vector<WelcomeRow> some = welcomeRows(tools(true, false, true, false));
  EXPECT_EQ(some[0], (WelcomeRow{QStringLiteral("checkmark.circle.fill"), true, QStringLiteral("Claude Code"), {}}));
  EXPECT_EQ(some[2], (WelcomeRow{QStringLiteral("checkmark.circle.fill"), true, QStringLiteral("Grok Build"), {}}));
  EXPECT_EQ(some[1].note, notFound);
}

TEST(OnboardingPlan, ToolsAreFoundByTheProvidersPagesRules) {
  // The temporary home means detection sees only files this test creates.
  testing::TempDir home;
  const ProviderLocations locations(home.path());
  EXPECT_EQ(detectTools(locations), tools(false, false, false, false));
  // Claude Code's folder alone is not enough: its projects are what count.
  std::filesystem::create_directories(locations.claudeHome());
  // Codex counts as found through its auth file alone, even one holding just "{}"; the Claude home
  // folder created just before does not count.
  testing::writeFile(locations.codexAuthFile(), "{}");
  EXPECT_EQ(detectTools(locations), tools(false, true, false, false));
  std::filesystem::create_directories(locations.claudeProjects());
  // An empty Cursor state database file is enough for Cursor, and the projects folder now makes
  // Claude found.
  testing::writeFile(locations.cursorStateDB(), "");
  EXPECT_EQ(detectTools(locations), tools(true, true, false, true));
  // For every provider, the detected entry at the provider's index agrees with
  // locations.isPresent.
  for (ProviderID provider : allProviders) {
    const auto detected = detectTools(locations);
    EXPECT_EQ(detected[static_cast<size_t>(provider)].found, locations.isPresent(provider));
  }
}

// Preferences over defaults in memory, the switch over a fake login item,
// and a home where the test puts the tools' files.
class OnboardingStepsTest : public ::testing::Test {
 protected:
  // Steps are built fresh on each call from the current files, preferences and switch, so changes
  // made between builds show up.
  std::vector<vuro::OnboardingStep> build() { return onboardingSteps(locations, preferences, launchAtLogin); }
  // Shows the content at a fixed size and runs pending events, so layout and anything read on
  // showing happen before inspection; the caller owns the returned widget.
  std::unique_ptr<QWidget> shown(const vuro::OnboardingStep& step) {
    std::unique_ptr<QWidget> content(step.content());
    content->resize(444, 300);
    content->show();
    QCoreApplication::processEvents();
    return content;
  }
  static std::vector<QString> ids(const std::vector<vuro::OnboardingStep>& steps) {
    std::vector<QString> result;
    result.reserve(steps.size());
    for (const auto& step : steps) result.push_back(step.id);
    return result;
  }
  // Every QLabel's text under the content; tests check only whether a text is present and how
  // often.
  static QStringList texts(const QWidget& content) {
    QStringList result;
    for (const QLabel* label : content.findChildren<QLabel*>()) result << label->text();
    return result;
  }

  // Members initialise in declaration order, and locations, preferences and launchAtLogin each use
  // a member declared above them, so reordering these lines would hand them uninitialised objects.
  testing::TempDir home;
  ProviderLocations locations{home.path()};
  InMemoryUserDefaults defaults;
  Preferences preferences{defaults};
  std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
  std::vector<QString> log;
  // Each line the switch logs is collected; the refusal test expects at least one.
  vuro::LaunchAtLogin launchAtLogin{loginItem, [this](const QString& line) { log.push_back(line); }};
};

TEST_F(OnboardingStepsTest, WithClaudeCodeTheSwitchIsOnTheLoginStepOnly) {
  // Creating Claude's projects folder gives the keychain step, which means live limits are on
  // under default preferences.
  std::filesystem::create_directories(locations.claudeProjects());
  const auto steps = build();
  ASSERT_EQ(ids(steps), (std::vector<QString>{welcome, keychain, widget}));
  for (const auto& step : steps) EXPECT_FALSE(step.isComplete) << step.id.toStdString();

  // The keychain step, second of three, carries the only toggle along with the login explanation.
  const auto login = shown(steps[1]);
  EXPECT_EQ(login->findChildren<LaunchToggle*>().size(), 1);
  EXPECT_TRUE(texts(*login).contains(QStringLiteral("Claude Code\u2019s login")));
  EXPECT_TRUE(texts(*login).contains(QStringLiteral(
      "Tokvane reads Claude Code\u2019s login from ~/.claude/.credentials.json and sends it only to Claude.")));
  EXPECT_TRUE(texts(*login).contains(QStringLiteral("Launch Tokvane at login")));
  const auto last = shown(steps[2]);
  EXPECT_TRUE(last->findChildren<LaunchToggle*>().empty());
  EXPECT_TRUE(shown(steps[0])->findChildren<LaunchToggle*>().empty());
}

TEST_F(OnboardingStepsTest, WithoutItTheSwitchIsOnTheWidgetStep) {
  // Without Claude's projects folder the live-limits preference changes nothing: two steps, with
  // the toggle on the widget step.
  for (bool liveLimits : {true, false}) {
    preferences.setClaudeLiveLimits(liveLimits);
    const auto steps = build();
    ASSERT_EQ(ids(steps), (std::vector<QString>{welcome, widget}));
    const auto last = shown(steps[1]);
    EXPECT_EQ(last->findChildren<LaunchToggle*>().size(), 1);
    EXPECT_TRUE(texts(*last).contains(QStringLiteral("Add the widget")));
    EXPECT_TRUE(texts(*last).contains(
        QStringLiteral("Add the widget: open Tokvane Widgets from your applications menu \u2192 Add")));
  }
  std::filesystem::create_directories(locations.claudeProjects());
  preferences.setClaudeLiveLimits(false);
  // Claude found but live limits off still gives only two steps.
  EXPECT_EQ(ids(build()), (std::vector<QString>{welcome, widget}));
}

TEST_F(OnboardingStepsTest, TheWelcomeListIsFixedWhenTheWindowOpens) {
  const auto steps = build();
  const auto before = shown(steps[0]);
  EXPECT_TRUE(texts(*before).contains(QStringLiteral("Your AI limits and spend, at a glance")));
  // An empty home leaves all four tools not found.
  EXPECT_EQ(texts(*before).count(QStringLiteral("not found")), 4);
  // Installed while the window is open: the same steps show it not found.
  std::filesystem::create_directories(locations.grokSessions());
  // New content from the steps built before the Grok folder appeared still shows four, so the rows
  // are fixed when the steps are built, not when content is made.
  EXPECT_EQ(texts(*shown(steps[0])).count(QStringLiteral("not found")), 4);
  // A fresh build sees Grok, leaving three not found.
  EXPECT_EQ(texts(*shown(build()[0])).count(QStringLiteral("not found")), 3);
}

TEST_F(OnboardingStepsTest, TheSwitchShowsWhatTheSystemReportsAndFollowsIt) {
  loginItem->reported = true;
  // The fake reports enabled, and refresh reads that into the switch before the steps are built.
  launchAtLogin.refresh();
  // No Claude projects here, so step 1 is the widget step, which holds the toggle.
  const auto content = shown(build()[1]);
  LaunchToggle* toggle = content->findChild<LaunchToggle*>();
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->control()->isChecked());
  EXPECT_EQ(toggle->control()->accessibleName(), QStringLiteral("Launch Tokvane at login"));

  // Turned off by the user: the login item follows.
  toggle->control()->click();
  // Clicking turns the fake login item off, and the toggle follows.
  EXPECT_FALSE(loginItem->reported);
  EXPECT_FALSE(toggle->control()->isChecked());

  // Changed outside the program: read again when the step shows again.
  loginItem->reported = true;
  // Hiding and showing again makes the toggle read the login item afresh, picking up the outside
  // change.
  content->hide();
  content->show();
  EXPECT_TRUE(toggle->control()->isChecked());

  // A refusal leaves it where the system says it is.
  loginItem->refuse = true;
  // With refuse set, the click fails: the toggle stays checked, the switch still reports enabled,
  // and a line is logged.
  toggle->control()->click();
  EXPECT_TRUE(toggle->control()->isChecked());
  EXPECT_TRUE(launchAtLogin.isEnabled());
  ASSERT_FALSE(log.empty());
}

TEST_F(OnboardingStepsTest, TheWindowIsAnnouncedAndEachStepsControlsHaveNamesOfTheirOwn) {
  std::filesystem::create_directories(locations.claudeProjects());
  // Claude found, so the window walks all three steps; the finish callback does nothing.
  vuro::OnboardingWindowController controller(onboardingWindowTitle(), QSize(500, 400), [] {});
  controller.show(build(), 0, onboardingFinishTitle());
  QWidget* window = controller.window();
  ASSERT_NE(window, nullptr);
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::Window);
  EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Welcome to Tokvane"));
  // For each step, the focusable controls must be present, and none may have an empty or repeated
  // name; the main button advances, except on the last step.
  for (const QString& step : {welcome, keychain, widget}) {
    SCOPED_TRACE(step.toStdString());
    QApplication::processEvents();
    const std::vector<testing::AccessibleControl> controls = testing::focusableControls(window);
    EXPECT_FALSE(controls.empty());
    EXPECT_EQ(testing::emptyOrRepeatedNames(controls), QStringList()) << ::testing::PrintToString(controls);
    if (step != widget) controller.view()->mainButton()->click();
  }
  window->close();
}

}  // namespace
}  // namespace tokvane
