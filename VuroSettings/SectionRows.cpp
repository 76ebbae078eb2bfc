/*
 * Builds plain data for the ready-made sections (headers, footers, row titles, subtitles and key
 * caps), translated under the "VuroSettings" context, which widget code then turns into rows.
 */
#include "VuroSettings/SectionRows.hpp"

#include <QCoreApplication>

namespace vuro {

namespace {
QString localized(const char* text) { return QCoreApplication::translate("VuroSettings", text); }
}  // namespace

SectionPlan shortcutSectionPlan(const QString& label, const QString& detail, const std::vector<InPanelEntry>& inPanel) {
  SectionPlan plan{localized("Shortcut"), localized("Click the shortcut, then press a new one. Esc cancels."), {}};
  plan.rows.push_back({SectionRowPlan::Kind::recorder, label, detail, {}});
  // With two entries the plan has four rows (recorder, heading, keys, keys); with none it has only
  // the recorder.
  if (!inPanel.empty()) {
    plan.rows.push_back({SectionRowPlan::Kind::heading, localized("In the panel"), {}, {}});
    for (const InPanelEntry& entry : inPanel)
      plan.rows.push_back({SectionRowPlan::Kind::keys, entry.label, {}, entry.keys});
  }
  return plan;
}

SectionPlan appSectionPlan(const QString& appName) {
  SectionPlan plan{localized("App"), {}, {}};
  // The %1 in each subtitle is filled with appName after translation, so translators keep the
  // placeholder in their text.
  plan.rows.push_back({SectionRowPlan::Kind::toggle,
                       localized("Launch at login"),
                       localized("Start %1 quietly when you log in.").arg(appName),
                       {}});
  plan.rows.push_back({SectionRowPlan::Kind::toggle,
                       localized("Show in taskbar"),
                       localized("Off: %1 lives in the system tray only.").arg(appName),
                       {}});
  return plan;
}

SectionPlan soundSectionPlan(const QString& caption) {
  return {localized("Sound"), {}, {{SectionRowPlan::Kind::toggle, localized("Play a sound"), caption, {}}}};
}

}  // namespace vuro
