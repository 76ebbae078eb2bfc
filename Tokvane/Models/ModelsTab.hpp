#pragma once

#include <QWidget>

namespace tokvane {

class AppModel;
class Preferences;

// The popover's Models tab (a SummaryTabPage): the breakdown of the window's
// usage by model or by day.
QWidget* makeModelsTab(AppModel& model, Preferences& preferences, QWidget* parent);

}  // namespace tokvane
