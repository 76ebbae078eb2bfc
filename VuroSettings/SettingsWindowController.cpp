/*
 * Builds the page list once, at construction: the application's pages with the shared general
 * keywords, followed by an About page. The window itself is created lazily on the first show. show
 * first resets the query and page through the router when a page id is given. It then builds the
 * window if needed, titles it, centres it the first time only, runs the hooks and brings it
 * forward. The window is held through a QPointer, so it reads null if it is destroyed elsewhere,
 * and then the destructor's delete does nothing.
 */
#include "VuroSettings/SettingsWindowController.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include "VuroSettings/AboutPage.hpp"
#include "VuroSettings/PageAssembly.hpp"
#include "VuroSettings/SettingsWindow.hpp"

namespace vuro {

SettingsWindowController::SettingsWindowController(SettingsAppInfo app, Updater& updater, VuroFamily family,
                                                   std::vector<SettingsPage> pages, SymbolPainter symbols,
                                                   QObject* parent)
    : QObject(parent), app_(std::move(app)), family_(std::move(family)), symbols_(std::move(symbols)) {
  // About is built from the members app_, family_ and symbols_, which are initialised by this
  // point, rather than from the moved-from parameters.
  pages_ = PageAssembly::assemble(PageAssembly::withSharedGeneralKeywords(std::move(pages)),
                                  AboutPage::page(app_, updater, family_, symbols_));
}

SettingsWindowController::~SettingsWindowController() { delete window_; }

QWidget* SettingsWindowController::window() const { return window_; }

QString SettingsWindowController::windowTitle(const QString& page) const {
  for (const SettingsPage& candidate : pages_) {
    if (candidate.id == page) return candidate.title;
  }
  // An unknown or empty id falls back to the translated generic title.
  return QCoreApplication::translate("VuroSettings", "Settings");
}

void SettingsWindowController::show(const std::optional<QString>& page) {
  if (page) {
    router_.setQuery({});
    router_.setPage(PageAssembly::resolve(page, pages_));
  }
  const bool first = window_ == nullptr;
  if (first) {
    window_ = new SettingsWindow(router_, pages_, symbols_);
    // This is installed once, when the window is built. From then on every page change retitles
    // the window, and the null check covers a window that has since been destroyed.
    router_.onChange = [this](const QString& id) {
      if (window_ != nullptr) window_->setWindowTitle(windowTitle(id));
    };
    if (onWindowCreated) onWindowCreated(*window_);
  }
  // The title is set here as well because a page chosen before the first build changed the router
  // while no onChange was installed yet.
  window_->setWindowTitle(windowTitle(router_.page()));
  if (first) {
    // Centred on the screen the first time only; later it comes back where
    // the user left it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // Example: an available area centred at (960, 540) places the 720 by 540 window's top-left
      // corner at (600, 270).
      window_->move(area.center() - QPoint(SettingsWindow::fixedWidth / 2, SettingsWindow::fixedHeight / 2));
    }
  }
  // The hook runs after the title and position are set, so it can override either.
  if (beforeShow) beforeShow(*window_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

}  // namespace vuro
