#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "VuroSettings/SettingsAppInfo.hpp"
#include "VuroSettings/SettingsPage.hpp"
#include "VuroSettings/SettingsRouter.hpp"
#include "VuroSettings/SymbolPainter.hpp"
#include "VuroSettings/VuroFamily.hpp"

class QWidget;

namespace vuro {

class Updater;
class SettingsWindow;

// Owns the settings window: a fixed-size window with a sidebar of pages and
// a search field, and the selected page beside it. The window is built on
// the first show and then kept; closing it only hides it.
class SettingsWindowController : public QObject {
  Q_OBJECT

 public:
  // `pages` are the application's, in display order, ids unique; the
  // controller adds the kit's keywords to "general" and appends About.
  // `updater` must outlive the controller.
  SettingsWindowController(SettingsAppInfo app, Updater& updater, VuroFamily family, std::vector<SettingsPage> pages,
                           SymbolPainter symbols, QObject* parent = nullptr);
  ~SettingsWindowController() override;

  // Brings the window up. With a page id: clears the search and selects the
  // resolved page; without one, keeps both. Built and centred the first
  // time only; titled by the selected page; raised and activated.
  void show(const std::optional<QString>& page = std::nullopt);

  // Called once, when the window is built (set before the first show).
  std::function<void(QWidget& window)> onWindowCreated;
  // Called before each showing.
  std::function<void(QWidget& window)> beforeShow;

  const std::vector<SettingsPage>& pages() const { return pages_; }
  SettingsRouter& router() { return router_; }
  // Null until the first show.
  QWidget* window() const;

  // The window title for a page id: that page's title, else "Settings".
  QString windowTitle(const QString& page) const;

 private:
  SettingsAppInfo app_;
  VuroFamily family_;
  SymbolPainter symbols_;
  std::vector<SettingsPage> pages_;
  SettingsRouter router_;
  QPointer<SettingsWindow> window_;
};

}  // namespace vuro
