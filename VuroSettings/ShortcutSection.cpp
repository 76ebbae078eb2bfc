/*
 * Turns a section plan, computed from the label, detail and in-panel entries, into the section's
 * header, footer and rows. The single recorder is placed in the recorder row, and KeyCaps fill the
 * key rows. The recorder's comboChanged is forwarded as the section's own signal, and combo and
 * setCombo both delegate to the recorder.
 */
#include "VuroSettings/ShortcutSection.hpp"

#include "VuroHotkey/HotKeyRecorder.hpp"
#include "VuroHotkey/KeyCap.hpp"
#include "VuroSettings/SecondaryLabel.hpp"
#include "VuroSettings/SettingsRow.hpp"

namespace vuro {

ShortcutSection::ShortcutSection(const QString& label, const QString& detail, const HotKeyCombo& combo,
                                 const HotKeyCombo& defaultCombo, const std::vector<InPanelEntry>& inPanel,
                                 const std::function<QWidget*()>& extra, SymbolPainter symbols, QWidget* parent)
    : SettingsSection({}, {}, parent), recorder_(new HotKeyRecorder(combo, defaultCombo, std::move(symbols))) {
  const SectionPlan plan = shortcutSectionPlan(label, detail, inPanel);
  setHeader(plan.header);
  setFooter(plan.footer);
  // This is a signal-to-signal connection, so each recorded or reset combo reaches listeners
  // unchanged.
  connect(recorder_, &HotKeyRecorder::comboChanged, this, &ShortcutSection::comboChanged);
  for (const SectionRowPlan& row : plan.rows) {
    switch (row.kind) {
      case SectionRowPlan::Kind::recorder: addRow(new SettingsRow(row.title, row.subtitle, recorder_)); break;
      case SectionRowPlan::Kind::heading: {
        // The callout size, in the secondary colour.
        auto* heading = new SecondaryLabel(row.title, 12);
        heading->setContentsMargins(12, 8, 12, 6);
        addRow(heading);
        break;
      }
      case SectionRowPlan::Kind::keys: addRow(new SettingsRow(row.title, row.subtitle, new KeyCaps(row.keys))); break;
      // Toggle rows produce no widget in this section.
      case SectionRowPlan::Kind::toggle: break;
    }
  }
  if (extra) {
    // Extra rows always come after the planned rows, and a factory that returns null adds nothing.
    if (QWidget* rows = extra()) addRow(rows);
  }
}

const HotKeyCombo& ShortcutSection::combo() const { return recorder_->combo(); }

void ShortcutSection::setCombo(const HotKeyCombo& combo) { recorder_->setCombo(combo); }

}  // namespace vuro
