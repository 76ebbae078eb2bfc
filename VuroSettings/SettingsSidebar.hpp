#pragma once

#include <QWidget>
#include <vector>

#include "VuroSettings/SettingsPage.hpp"
#include "VuroSettings/SymbolPainter.hpp"

class QLabel;
class QListWidget;

namespace vuro {

class SettingsRouter;
class SidebarSearchField;

// The settings window's left column: the search field over the list of the
// pages the search finds, the selected page highlighted. The selection
// lives in the router: a page the search hides stays selected, with no row
// highlighted, and clicking blank space keeps it.
class SettingsSidebar : public QWidget {
  Q_OBJECT

 public:
  SettingsSidebar(SettingsRouter& router, std::vector<SettingsPage> pages, SymbolPainter symbols,
                  QWidget* parent = nullptr);

  static constexpr int fixedWidth = 220;

  SidebarSearchField* searchField() const { return search_; }
  QListWidget* list() const { return list_; }
  // "No matches", shown when the search finds nothing.
  QLabel* noMatches() const { return noMatches_; }
  // The ids of the listed rows, in order.
  QStringList shownPages() const;
  // The id of the highlighted row; empty when none is.
  QString highlightedPage() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void fill();
  void highlight();
  void choose();

  SettingsRouter& router_;
  std::vector<SettingsPage> pages_;
  SidebarSearchField* search_;
  QListWidget* list_;
  QLabel* noMatches_;
  bool syncing_ = false;
};

}  // namespace vuro
