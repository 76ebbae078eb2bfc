#pragma once

#include <QString>
#include <QWidget>

#include "VuroSettings/SettingsSection.hpp"

namespace vuro {

class BoolBinding;
class SettingsSwitch;

// The ready-made "Sound" section: one "Play a sound" switch bound to the
// caller's `isOn`, with the caller's caption as its subtitle.
class SoundSection : public SettingsSection {
  Q_OBJECT

 public:
  SoundSection(BoolBinding& isOn, const QString& caption, QWidget* parent = nullptr);

  SettingsSwitch* soundSwitch() const { return switch_; }

 private:
  SettingsSwitch* switch_;
};

}  // namespace vuro
