#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "VuroHotkey/HotKeyCombo.hpp"
#include "VuroSettings/SectionRows.hpp"
#include "VuroSettings/SettingsSection.hpp"
#include "VuroSettings/SymbolPainter.hpp"

namespace vuro {

class HotKeyRecorder;

// The ready-made "Shortcut" section: a recorder row for the application's
// shortcut, then (when there are any) the keys that work in its panel under
// an "In the panel" heading, then the caller's extra rows. The shortcut is
// the caller's: `setCombo` shows a value, `comboChanged` reports the one the
// user recorded or reset to.
class ShortcutSection : public SettingsSection {
  Q_OBJECT

 public:
  ShortcutSection(const QString& label, const QString& detail, const HotKeyCombo& combo,
                  const HotKeyCombo& defaultCombo, const std::vector<InPanelEntry>& inPanel,
                  const std::function<QWidget*()>& extra = {}, SymbolPainter symbols = {}, QWidget* parent = nullptr);

  const HotKeyCombo& combo() const;
  void setCombo(const HotKeyCombo& combo);
  HotKeyRecorder* recorder() const { return recorder_; }

 signals:
  void comboChanged(const vuro::HotKeyCombo& combo);

 private:
  HotKeyRecorder* recorder_;
};

}  // namespace vuro
