#pragma once

#include <QWidget>

namespace tokvane {

class AppModel;
class Preferences;

// The popover's Stats tab (a SummaryTabPage): the summary section, whose
// unit switch writes the preference.
QWidget* makeStatsTab(AppModel& model, Preferences& preferences, QWidget* parent);

}  // namespace tokvane
