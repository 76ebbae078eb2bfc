#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "Tokvane/Onboarding/OnboardingSteps.hpp"

namespace vuro {
class LaunchAtLogin;
class SettingsSwitch;
}  // namespace vuro

namespace tokvane {

class TextLabel;

// The frame every step shares, centred in a column 14 apart with 12 at the
// sides: the step's symbol in the accent colour (34 pixels), its title
// (17 pixels bold, centred when it wraps), then its content.
class StepLayout : public QWidget {
  Q_OBJECT

 public:
  StepLayout(const QString& symbol, const QString& title, QWidget* content, QWidget* parent = nullptr);

  static constexpr int spacing = 14;
  static constexpr int sidePadding = 12;
  static constexpr int symbolSize = 34;
  static constexpr int titlePixelSize = 17;

  QString title() const;

 private:
  TextLabel* title_;
};

// The launch-at-login switch with its label, 8 below what comes before.
// It shows the state the system reports, read again each time it is shown
// and followed while it exists; a change the system refuses puts it back.
class LaunchToggle : public QWidget {
  Q_OBJECT

 public:
  explicit LaunchToggle(vuro::LaunchAtLogin& launchAtLogin, QWidget* parent = nullptr);

  vuro::SettingsSwitch* control() const { return switch_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void follow();

  vuro::LaunchAtLogin& launchAtLogin_;
  vuro::SettingsSwitch* switch_;
};

// The welcome step: every tool, found or "not found".
QWidget* makeWelcomeStep(const std::vector<ToolPresence>& detected);
// The step about Claude Code's login, with the switch.
QWidget* makeKeychainStep(vuro::LaunchAtLogin& launchAtLogin);
// The step about the desktop widgets, with the switch unless an earlier
// step showed it.
QWidget* makeWidgetStep(bool showsLaunchToggle, vuro::LaunchAtLogin& launchAtLogin);

}  // namespace tokvane
