/*
 * Builds the header, footer and a single switch row from the sound plan. The switch is seeded from
 * the binding's value and then kept in sync both ways. User toggles write to the binding, and
 * binding changes set the switch through setChecked, which does not emit userToggled, so no loop
 * forms.
 */
#include "VuroSettings/SoundSection.hpp"

#include "VuroSettings/BoolBinding.hpp"
#include "VuroSettings/SectionRows.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSwitch.hpp"

namespace vuro {

SoundSection::SoundSection(BoolBinding& isOn, const QString& caption, QWidget* parent)
    : SettingsSection({}, {}, parent), switch_(new SettingsSwitch) {
  const SectionPlan plan = soundSectionPlan(caption);
  setHeader(plan.header);
  setFooter(plan.footer);
  switch_->setChecked(isOn.value());
  connect(switch_, &SettingsSwitch::userToggled, &isOn, &BoolBinding::setValue);
  connect(&isOn, &BoolBinding::valueChanged, switch_, &SettingsSwitch::setChecked);
  // Relies on the plan having at least one row, because front() is used without a check.
  const SectionRowPlan& row = plan.rows.front();
  addRow(new SettingsRow(row.title, row.subtitle, switch_));
}

}  // namespace vuro
