// The first-run window at each of its steps: the welcome with every tool
// found and with none, Claude Code's login, and the widget step with the
// launch-at-login switch.

#include <QCoreApplication>
#include <QWidget>

#include "Tokvane/Onboarding/OnboardingSteps.hpp"
#include "VuroOnboarding/OnboardingView.hpp"
#include "VuroOnboarding/OnboardingWindowController.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "tests/interface/support/PopoverModel.hpp"
#include "tools/screenshots/Scene.hpp"

namespace tokvane::screenshots {
namespace {

using popovertest::PopoverModel;

// The window as a first start opens it over a home where `found` tools are
// present, moved on to the step `id`.
QImage renderOnboarding(Appearance appearance, const std::vector<ProviderID>& found, const QString& id) {
  PopoverModel harness;
  for (ProviderID provider : found) harness.makePresent(provider);
  std::vector<vuro::OnboardingStep> steps =
      onboardingSteps(harness.locations, harness.preferences, vuro::LaunchAtLogin::shared());
  int start = 0;
  while (start < static_cast<int>(steps.size()) && steps[static_cast<size_t>(start)].id != id) ++start;
  vuro::OnboardingWindowController controller(onboardingWindowTitle(), onboardingWindowSize(), [] {});
  controller.show(std::move(steps), start, onboardingFinishTitle());
  QWidget& shown = *controller.window();
  shown.setPalette(paletteFor(appearance));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QImage image = grabWidget(shown, appearance);
  shown.hide();
  return image;
}

const std::vector<ProviderID> everyTool(allProviders.begin(), allProviders.end());

SceneRegistration welcomeAll("onboarding-welcome-all",
                             [](Appearance a) { return renderOnboarding(a, everyTool, QStringLiteral("welcome")); });
SceneRegistration welcomeNone("onboarding-welcome-none",
                              [](Appearance a) { return renderOnboarding(a, {}, QStringLiteral("welcome")); });
SceneRegistration keychain("onboarding-keychain", [](Appearance a) {
  return renderOnboarding(a, {ProviderID::claude}, QStringLiteral("keychain"));
});
// Without Claude Code the switch is on this step.
SceneRegistration widget("onboarding-widget",
                         [](Appearance a) { return renderOnboarding(a, {}, QStringLiteral("widget")); });

}  // namespace
}  // namespace tokvane::screenshots
