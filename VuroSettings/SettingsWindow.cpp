#include "VuroSettings/SettingsWindow.hpp"

#include <QHBoxLayout>
#include <QListWidget>

#include "VuroSettings/SettingsDetail.hpp"
#include "VuroSettings/SettingsSidebar.hpp"
#include "VuroTheme/AccessibleWindow.hpp"

namespace vuro {

SettingsWindow::SettingsWindow(SettingsRouter& router, const std::vector<SettingsPage>& pages,
                               const SymbolPainter& symbols)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                           Qt::WindowMinimizeButtonHint),
      sidebar_(new SettingsSidebar(router, pages, symbols)),
      detail_(new SettingsDetail(router, pages)) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setObjectName("VuroSettings");
  // Read out by its title, the shown page's.
  setAccessibleWindowRole(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(sidebar_);
  layout->addWidget(detail_, 1);
  setFixedSize(fixedWidth, fixedHeight);
  // The keyboard starts in the list of pages, not in the search field.
  sidebar_->list()->setFocus();
}

}  // namespace vuro
