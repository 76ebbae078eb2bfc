// The kit's shortcut pieces: the recorder idle, recording and away from its
// default (with the reset button), a row of key caps, and the three
// ready-made settings sections (shortcut with keys of its panel, app,
// sound), each on a settings page's background.

#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "VuroHotkey/HotKeyRecorder.hpp"
#include "VuroHotkey/KeyCap.hpp"
#include "VuroHotkey/KeyboardLayout.hpp"
#include "VuroSettings/AppSection.hpp"
#include "VuroSettings/BoolBinding.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/LoginItemService.hpp"
#include "VuroSettings/ShortcutSection.hpp"
#include "VuroSettings/SoundSection.hpp"
#include "tools/screenshots/Scene.hpp"

namespace tokvane::screenshots {
namespace {

// A settings page's background with the widget on it, `width` wide.
QImage onPage(QWidget* content, Appearance appearance, int width = 0) {
  QWidget page;
  page.setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);
  if (width > 0) content->setFixedWidth(width);
  page.setPalette(paletteFor(appearance));
  page.resize(page.sizeHint());
  return grabWidget(page, appearance);
}

// The shortcut as the pictures show it, on a US board.
const vuro::HotKeyCombo ctrlAltK{40, vuro::HotKeyCombo::commandMask | vuro::HotKeyCombo::optionMask};

QImage renderRecorder(Appearance appearance, const vuro::HotKeyCombo& combo, bool recording) {
  vuro::KeyboardLayout::useNamedLayout(QStringLiteral("us"));
  auto* recorder = new vuro::HotKeyRecorder(combo, vuro::HotKeyCombo::commandShiftV());
  if (recording) recorder->startRecording();
  QImage image = onPage(recorder, appearance);
  return image;
}

SceneRegistration recorderIdle("hotkey-recorder-idle", [](Appearance a) {
  return renderRecorder(a, vuro::HotKeyCombo::commandShiftV(), false);
});
SceneRegistration recorderRecording("hotkey-recorder-recording", [](Appearance a) {
  return renderRecorder(a, vuro::HotKeyCombo::commandShiftV(), true);
});
SceneRegistration recorderReset("hotkey-recorder-reset",
                                [](Appearance a) { return renderRecorder(a, ctrlAltK, false); });

SceneRegistration keyCaps("hotkey-keycaps", [](Appearance a) {
  auto* column = new QWidget;
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  for (const QStringList& keys :
       {QStringList{"Super", "Alt", "Shift", "Ctrl", "K"}, QStringList{"↩", "⇥", "⌫", "⎋", "⌦"},
        QStringList{"←", "→", "↓", "↑", "Space", "F12"}}) {
    layout->addWidget(new vuro::KeyCaps(keys));
  }
  return onPage(column, a);
});

SceneRegistration shortcutSection("hotkey-section-shortcut", [](Appearance a) {
  vuro::KeyboardLayout::useNamedLayout(QStringLiteral("us"));
  const std::vector<vuro::InPanelEntry> entries = {
      {"Paste the selected clip", {"↩"}}, {"Paste as plain text", {"Shift", "↩"}}, {"Close the panel", {"⎋"}}};
  auto* section = new vuro::ShortcutSection(QStringLiteral("Open the clipboard"),
                                            QStringLiteral("Shows your recent clips from any program."), ctrlAltK,
                                            vuro::HotKeyCombo::commandShiftV(), entries);
  return onPage(section, a, 460);
});

// A login item that is on and takes every change.
class StillLoginItem final : public vuro::LoginItemService {
 public:
  bool isEnabled() const override { return enabled; }
  void setEnabled(bool value) override { enabled = value; }
  bool enabled = true;
};

SceneRegistration appSection("hotkey-section-app", [](Appearance a) {
  vuro::LaunchAtLogin launchAtLogin(std::make_shared<StillLoginItem>(), [](const QString&) {});
  vuro::BoolBinding showDockIcon(false);
  auto* section = new vuro::AppSection(QStringLiteral("Clipper"), &launchAtLogin, showDockIcon, [](bool) {});
  return onPage(section, a, 460);
});

SceneRegistration soundSection("hotkey-section-sound", [](Appearance a) {
  vuro::BoolBinding isOn(true);
  auto* section = new vuro::SoundSection(isOn, QStringLiteral("A short click when a clip is copied."));
  return onPage(section, a, 460);
});

}  // namespace
}  // namespace tokvane::screenshots
