#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

#include "VuroSettings/SettingsPage.hpp"

class QVBoxLayout;

namespace vuro {

class SettingsRouter;

// The settings window's right column: the body of the selected page (else
// of "general", else nothing), built anew when the selection changes.
class SettingsDetail : public QWidget {
  Q_OBJECT

 public:
  SettingsDetail(SettingsRouter& router, std::vector<SettingsPage> pages, QWidget* parent = nullptr);

  static constexpr int minimumPaneWidth = 480;
  static constexpr int minimumPaneHeight = 500;

  // The page body shown, null when none.
  QWidget* content() const { return content_; }
  // The id of the page whose body is shown; empty when none.
  const QString& shownPage() const { return shown_; }

  // The page to show for a selected id: that page, else "general", else none.
  static const SettingsPage* pageFor(const QString& selected, const std::vector<SettingsPage>& pages);

 private:
  void rebuild();

  SettingsRouter& router_;
  std::vector<SettingsPage> pages_;
  QVBoxLayout* layout_;
  QPointer<QWidget> content_;
  QString shown_;
};

}  // namespace vuro
