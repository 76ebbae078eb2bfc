#pragma once

#include <QWidget>
#include <vector>

#include "VuroSettings/SettingsPage.hpp"
#include "VuroSettings/SymbolPainter.hpp"

namespace vuro {

class SettingsDetail;
class SettingsRouter;
class SettingsSidebar;

// The settings window: the sidebar beside the selected page, at a fixed
// size. Closing it only hides it.
class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  SettingsWindow(SettingsRouter& router, const std::vector<SettingsPage>& pages, const SymbolPainter& symbols);

  static constexpr int fixedWidth = 720;
  static constexpr int fixedHeight = 540;

  SettingsSidebar* sidebar() const { return sidebar_; }
  SettingsDetail* detail() const { return detail_; }

 private:
  SettingsSidebar* sidebar_;
  SettingsDetail* detail_;
};

}  // namespace vuro
