/*
 * Turns what was found on disk and the current settings into the pages of the first-run window.
 * detectTools records whether each provider is present, planOnboarding picks the step IDs and the
 * one step that carries the launch-at-login switch, and onboardingSteps pairs each ID with a
 * factory that builds its view later through the step views. welcomeRows and OnboardingText supply
 * the rows and fixed strings those views show.
 */
#include "Tokvane/Onboarding/OnboardingSteps.hpp"

#include <algorithm>

#include "Tokvane/Onboarding/OnboardingStepViews.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"

namespace tokvane {

namespace {
// Steps are told apart by equality with these strings; onboardingSteps builds the widget step for
// any ID that is neither of the first two.
const QString welcomeID = QStringLiteral("welcome");
const QString keychainID = QStringLiteral("keychain");
const QString widgetID = QStringLiteral("widget");
}  // namespace

QString onboardingWindowTitle() { return QStringLiteral("Welcome to Tokvane"); }
QSize onboardingWindowSize() { return {500, 400}; }
QString onboardingFinishTitle() { return QStringLiteral("Start Using Tokvane"); }

std::vector<ToolPresence> detectTools(const ProviderLocations& locations) {
  std::vector<ToolPresence> detected;
  detected.reserve(allProviders.size());
  for (ProviderID provider : allProviders) detected.push_back({provider, locations.isPresent(provider)});
  return detected;
}

// The detected list is taken by value and moved into the plan, so a caller passing a temporary
// copies nothing.
OnboardingPlan planOnboarding(std::vector<ToolPresence> detected, bool claudeLiveLimits) {
  const bool claudeFound = std::any_of(detected.begin(), detected.end(), [](const ToolPresence& tool) {
    return tool.provider == ProviderID::claude && tool.found;
  });
  // Example: Claude found with live limits off gives the steps welcome and widget, with the switch
  // on widget.
  const bool keychain = claudeFound && claudeLiveLimits;
  OnboardingPlan plan;
  plan.detected = std::move(detected);
  plan.stepIDs.push_back(welcomeID);
  if (keychain) plan.stepIDs.push_back(keychainID);
  plan.stepIDs.push_back(widgetID);
  plan.launchToggleStep = keychain ? keychainID : widgetID;
  return plan;
}

std::vector<WelcomeRow> welcomeRows(const std::vector<ToolPresence>& detected) {
  std::vector<WelcomeRow> rows;
  for (const ToolPresence& tool : detected) {
    const std::string_view name = toolName(tool.provider);
    WelcomeRow row;
    row.found = tool.found;
    row.symbol = tool.found ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dashed");
    // The size is passed explicitly because a string_view need not end in a null character.
    row.name = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    if (!tool.found) row.note = QStringLiteral("not found");
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace OnboardingText {
QString welcomeTitle() { return QStringLiteral("Your AI limits and spend, at a glance"); }
QString keychainTitle() { return QStringLiteral("Claude Code\u2019s login"); }
QString keychainText() {
  return QStringLiteral(
      "Tokvane reads Claude Code\u2019s login from ~/.claude/.credentials.json and sends it only to "
      "Claude.");
}
QString widgetTitle() { return QStringLiteral("Add the widget"); }
QString widgetText() {
  return QStringLiteral("Add the widget: open Tokvane Widgets from your applications menu \u2192 Add");
}
QString launchToggleTitle() { return QStringLiteral("Launch %1 at login").arg(QStringLiteral("Tokvane")); }
}  // namespace OnboardingText

std::vector<vuro::OnboardingStep> onboardingSteps(const ProviderLocations& locations, const Preferences& preferences,
                                                  vuro::LaunchAtLogin& launchAtLogin) {
  // Tools are detected once here; every step below reads the same plan.
  const OnboardingPlan plan = planOnboarding(detectTools(locations), preferences.claudeLiveLimits());
  std::vector<vuro::OnboardingStep> steps;
  for (const QString& id : plan.stepIDs) {
    const bool toggle = plan.launchToggleStep == id;
    vuro::OnboardingStep step{id, {}, {}};
    if (id == welcomeID) {
      // The list is copied into the factory because the plan is local and is gone by the time the
      // window calls it.
      step.content = [detected = plan.detected] { return makeWelcomeStep(detected); };
    } else if (id == keychainID) {
      // Captured by reference, so launchAtLogin must outlive every step and the views they build.
      step.content = [&launchAtLogin] { return makeKeychainStep(launchAtLogin); };
    } else {
      // The flag is true here only when the plan had no keychain step.
      step.content = [toggle, &launchAtLogin] { return makeWidgetStep(toggle, launchAtLogin); };
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace tokvane
