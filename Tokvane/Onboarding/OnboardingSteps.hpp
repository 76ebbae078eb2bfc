#pragma once

#include <QSize>
#include <QString>
#include <optional>
#include <vector>

#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneCore/Usage/ProviderID.hpp"
#include "VuroOnboarding/OnboardingStep.hpp"

namespace vuro {
class LaunchAtLogin;
}

namespace tokvane {

class Preferences;

// The first-run window: its title, size and finish button.
QString onboardingWindowTitle();  // "Welcome to Tokvane"
QSize onboardingWindowSize();     // 500 x 400
QString onboardingFinishTitle();  // "Start Using Tokvane"

// Whether a tool's files were found when the window opened.
struct ToolPresence {
  ProviderID provider;
  bool found = false;
  friend bool operator==(const ToolPresence&, const ToolPresence&) = default;
};
// Every tool in the default order, found by the rules the Providers page
// shows. Read once per window: a tool installed meanwhile shows next time.
std::vector<ToolPresence> detectTools(const ProviderLocations& locations);

// Which steps the window pages through, and where the launch-at-login
// switch sits: "welcome" always; "keychain" only when Claude Code's files
// were found and its live limits are on (its login will be read); "widget"
// always, last. The switch shows exactly once, on the keychain step when
// there is one, else on the widget step.
struct OnboardingPlan {
  std::vector<ToolPresence> detected;
  std::vector<QString> stepIDs;
  QString launchToggleStep;
  friend bool operator==(const OnboardingPlan&, const OnboardingPlan&) = default;
};
OnboardingPlan planOnboarding(std::vector<ToolPresence> detected, bool claudeLiveLimits);

// One line of the welcome step's list: the symbol, the tool's name and,
// for a tool not found, the note "not found".
struct WelcomeRow {
  QString symbol;  // "checkmark.circle.fill" or "circle.dashed"
  bool found = false;
  QString name;
  std::optional<QString> note;
  friend bool operator==(const WelcomeRow&, const WelcomeRow&) = default;
};
std::vector<WelcomeRow> welcomeRows(const std::vector<ToolPresence>& detected);

// The steps' fixed texts.
namespace OnboardingText {
QString welcomeTitle();
QString keychainTitle();
QString keychainText();
QString widgetTitle();
QString widgetText();
QString launchToggleTitle();
}  // namespace OnboardingText

// The steps of the plan for this home and these settings, ready for the
// window; the switch acts on `launchAtLogin`, which must outlive them.
std::vector<vuro::OnboardingStep> onboardingSteps(const ProviderLocations& locations, const Preferences& preferences,
                                                  vuro::LaunchAtLogin& launchAtLogin);

}  // namespace tokvane
