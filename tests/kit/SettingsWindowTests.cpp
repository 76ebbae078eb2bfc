/*
 * Drives a `SettingsWindowController` and the About page it adds, through the widgets a user would
 * touch. The controller holds the caller's pages followed by "about", creates its window lazily on
 * the first `show`, and keeps the selected page and search query in its router. The sidebar
 * filters rows by the query and selects pages, and the detail rebuilds its body when the page
 * changes. Closing only hides the window, so a later show brings back the same position, page and
 * search. The About tests build the page directly, with a counting updater and a recording symbol
 * painter as doubles.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <memory>

#include "VuroSettings/AboutPage.hpp"
#include "VuroSettings/LinkRow.hpp"
#include "VuroSettings/PageAssembly.hpp"
#include "VuroSettings/SettingsDetail.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSection.hpp"
#include "VuroSettings/SettingsSidebar.hpp"
#include "VuroSettings/SettingsWindow.hpp"
#include "VuroSettings/SettingsWindowController.hpp"
#include "VuroSettings/SidebarSearchField.hpp"
#include "tests/kit/support/SettingsKitDoubles.hpp"

namespace vuro {
namespace {

// A page whose body is a label naming it.
SettingsPage labelledPage(const QString& id, const QString& title, QStringList keywords = {}) {
  // The body factory names its label after the page id, so a test can tell which page the detail
  // is showing from `objectName()`.
  return SettingsPage{id, title, "gearshape.fill", QColor(0, 122, 255), std::move(keywords), [id] {
                        auto* body = new QLabel(id);
                        body->setObjectName(id);
                        return body;
                      }};
}

// The three URLs, in order, are the ones the About links must open: website, changes, support.
SettingsAppInfo tokvaneInfo() {
  return {"tokvane",
          "Tokvane",
          "Your AI coding usage, at a glance.",
          QUrl("https://tokvane.app"),
          QUrl("https://tokvane.app/changes"),
          QUrl("mailto:help@tokvane.app")};
}

// A settings window for the pages [general "General", providers
// "Providers"], and what it needs to look at it.
class SettingsWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { controller.reset(); }

  // Can be called again within a test to replace the controller with one built from other pages.
  void makeController(std::vector<SettingsPage> pages = {labelledPage("general", "General"),
                                                         labelledPage("providers", "Providers", {"codex"})}) {
    controller = std::make_unique<SettingsWindowController>(tokvaneInfo(), updater, VuroFamily::current(),
                                                            std::move(pages), symbols.painter());
  }

  // Null until the first `show`, because the controller builds its window only then.
  SettingsWindow* window() const { return dynamic_cast<SettingsWindow*>(controller->window()); }
  SettingsSidebar* sidebar() const { return window()->sidebar(); }
  SettingsDetail* detail() const { return window()->detail(); }
  QLineEdit* searchText() const { return sidebar()->searchField()->lineEdit(); }
  QAbstractButton* clearButton() const { return sidebar()->searchField()->clearButton(); }

  // Clicks the sidebar row of a page, as the user does.
  void clickRow(const QString& id) const {
    // Rows carry their page id under `Qt::UserRole`; the click lands at the row's centre in
    // viewport coordinates, as a real mouse would.
    QListWidget* list = sidebar()->list();
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->data(Qt::UserRole).toString() == id) {
        doubles::click(list->viewport(), list->visualItemRect(list->item(i)).center());
        return;
      }
    }
    // Marks the test failed, not aborted, when the list has no row for that id.
    ADD_FAILURE() << "no row for " << id.toStdString();
  }

  doubles::RecordingSymbols symbols;
  // Built reporting the updater as available.
  doubles::CountingUpdater updater{true};
  std::unique_ptr<SettingsWindowController> controller;
};

// The caller's two pages come first, then the controller's About page; the general page gains the
// keyword "dock" that its caller never gave it.
TEST_F(SettingsWindowTest, HoldsTheApplicationsPagesThenAbout) {
  makeController();
  QStringList ids;
  for (const SettingsPage& page : controller->pages()) ids.append(page.id);
  EXPECT_EQ(ids, QStringList({"general", "providers", "about"}));
  EXPECT_TRUE(controller->pages()[0].keywords.contains("dock"));
  EXPECT_EQ(controller->pages()[1].keywords, QStringList({"codex"}));
  EXPECT_EQ(controller->window(), nullptr);  // built on the first show
  EXPECT_EQ(controller->router().page(), "general");
  EXPECT_EQ(controller->router().query(), "");
}

TEST_F(SettingsWindowTest, TheFirstShowSelectsAndTitlesTheGeneralPage) {
  makeController();
  int created = 0;
  std::vector<bool> visibleBeforeShow;
  // `onWindowCreated` must fire once across two shows, while `beforeShow` fires on every show:
  // hidden the first time, already visible the second.
  controller->onWindowCreated = [&created](QWidget&) { ++created; };
  controller->beforeShow = [&visibleBeforeShow, this](QWidget& w) {
    EXPECT_EQ(&w, controller->window());
    visibleBeforeShow.push_back(w.isVisible());
  };
  controller->show();
  ASSERT_NE(window(), nullptr);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(window()->windowTitle(), "General");
  EXPECT_EQ(sidebar()->highlightedPage(), "general");
  EXPECT_EQ(detail()->shownPage(), "general");
  EXPECT_EQ(detail()->content()->objectName(), "general");
  controller->show();
  EXPECT_EQ(created, 1);
  EXPECT_EQ(visibleBeforeShow, (std::vector<bool>{false, true}));
}

// Fixed 720 by 540, with no maximise button, and not deleted on close so the same window can come
// back. The sidebar is fixed at 220, leaving the detail at least 480 by 500.
TEST_F(SettingsWindowTest, HasAFixedSizeAndAFixedSidebar) {
  makeController();
  controller->show();
  EXPECT_EQ(window()->size(), QSize(720, 540));
  EXPECT_EQ(window()->minimumSize(), QSize(720, 540));
  EXPECT_EQ(window()->maximumSize(), QSize(720, 540));
  EXPECT_TRUE(window()->isWindow());
  EXPECT_FALSE(window()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(window()->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(window()->testAttribute(Qt::WA_DeleteOnClose));
  EXPECT_EQ(sidebar()->width(), 220);
  EXPECT_EQ(sidebar()->minimumWidth(), 220);
  EXPECT_EQ(sidebar()->maximumWidth(), 220);
  EXPECT_GE(detail()->minimumWidth(), 480);
  EXPECT_GE(detail()->minimumHeight(), 500);
  EXPECT_GE(detail()->width(), 480);
  EXPECT_GE(detail()->height(), 500);
}

// Picking a row moves the router, retitles the window and builds a new body parented to the
// detail; the old body is deleted later.
TEST_F(SettingsWindowTest, SelectingARowRetitlesTheWindowAndRebuildsTheDetail) {
  makeController();
  controller->show();
  QPointer<QWidget> general = detail()->content();
  clickRow("about");
  EXPECT_EQ(controller->router().page(), "about");
  EXPECT_EQ(window()->windowTitle(), "About");
  EXPECT_NE(dynamic_cast<AboutPage*>(detail()->content()), nullptr);
  // Runs the deferred deletions so the `QPointer` can show that the old body is gone.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(general.isNull());  // the old body is gone
  EXPECT_EQ(detail()->content()->parentWidget(), detail());
}

// Arrow keys in the list move the selection through the pages in list order.
TEST_F(SettingsWindowTest, TheKeyboardMovesTheSelection) {
  makeController();
  controller->show();
  sidebar()->list()->setFocus();
  doubles::typeKey(sidebar()->list(), Qt::Key_Down);
  EXPECT_EQ(controller->router().page(), "providers");
  EXPECT_EQ(window()->windowTitle(), "Providers");
  doubles::typeKey(sidebar()->list(), Qt::Key_Down);
  EXPECT_EQ(controller->router().page(), "about");
}

// "dock" matches only the general page through its added keyword; showing a named page then
// empties the query and the field and lists every page again.
TEST_F(SettingsWindowTest, ShowingAPageClearsTheSearchAndSelectsIt) {
  makeController();
  controller->show();
  doubles::typeText(searchText(), "dock");
  EXPECT_EQ(controller->router().query(), "dock");
  EXPECT_EQ(sidebar()->shownPages(), QStringList({"general"}));

  controller->show("providers");
  EXPECT_EQ(controller->router().query(), "");
  EXPECT_EQ(searchText()->text(), "");
  EXPECT_EQ(sidebar()->shownPages(), QStringList({"general", "providers", "about"}));
  EXPECT_EQ(sidebar()->highlightedPage(), "providers");
  EXPECT_EQ(detail()->shownPage(), "providers");
  EXPECT_EQ(window()->windowTitle(), "Providers");
}

// An unknown id falls back to the general page when there is one, otherwise to the first page.
TEST_F(SettingsWindowTest, AnUnknownPageFallsBack) {
  makeController();
  controller->show("about");
  EXPECT_EQ(window()->windowTitle(), "About");
  controller->show("missing");
  EXPECT_EQ(controller->router().page(), "general");
  EXPECT_EQ(window()->windowTitle(), "General");

  makeController({labelledPage("providers", "Providers"), labelledPage("models", "Models")});
  controller->show("missing");
  EXPECT_EQ(controller->router().page(), "providers");
  EXPECT_EQ(window()->windowTitle(), "Providers");
}

// A page id with no page gives the title "Settings" and no sidebar highlight; the detail shows the
// general page, and with no general page it shows nothing.
TEST_F(SettingsWindowTest, APageIdWithoutAPageTitlesSettingsAndShowsGeneral) {
  makeController();
  controller->show();
  controller->router().setPage("gone");
  EXPECT_EQ(window()->windowTitle(), "Settings");
  EXPECT_EQ(detail()->shownPage(), "general");
  EXPECT_EQ(sidebar()->highlightedPage(), "");

  // Without a general page nothing is shown.
  makeController({labelledPage("providers", "Providers")});
  controller->router().setPage("gone");
  controller->show();
  EXPECT_EQ(window()->windowTitle(), "Settings");
  EXPECT_EQ(detail()->content(), nullptr);
}

TEST_F(SettingsWindowTest, IsCentredTheFirstTimeOnlyAndComesBackAsItWasLeft) {
  makeController();
  controller->show();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Centred on the primary screen's available area: the offset is half of 720 by 540.
  EXPECT_EQ(window()->pos(), area.center() - QPoint(360, 270));

  clickRow("providers");
  doubles::typeText(searchText(), "prov");
  window()->move(10, 20);
  QWidget* first = controller->window();
  // Closing only hides the window; the controller keeps the same instance.
  window()->close();
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(controller->window(), first);

  // The second show must not centre again: position, page, search text and filtered rows all stay
  // as they were left.
  controller->show();
  EXPECT_EQ(controller->window(), first);
  EXPECT_TRUE(window()->isVisible());
  EXPECT_EQ(window()->pos(), QPoint(10, 20));
  EXPECT_EQ(controller->router().page(), "providers");
  EXPECT_EQ(searchText()->text(), "prov");
  EXPECT_EQ(sidebar()->shownPages(), QStringList({"providers"}));
  EXPECT_EQ(window()->windowTitle(), "Providers");
}

// A query matching nothing shows "No matches" but leaves the selected page, its body and the title
// alone.
TEST_F(SettingsWindowTest, ASearchThatFindsNothingSaysSoAndKeepsThePage) {
  makeController();
  controller->show("providers");
  EXPECT_FALSE(sidebar()->noMatches()->isVisible());
  doubles::typeText(searchText(), "zzz");
  EXPECT_TRUE(sidebar()->shownPages().isEmpty());
  EXPECT_TRUE(sidebar()->noMatches()->isVisible());
  EXPECT_EQ(sidebar()->noMatches()->text(), "No matches");
  EXPECT_EQ(detail()->shownPage(), "providers");
  EXPECT_EQ(window()->windowTitle(), "Providers");
}

// Hiding the selected page's row drops the sidebar highlight only; the router keeps the page and
// the body is not rebuilt.
TEST_F(SettingsWindowTest, APageTheSearchHidesStaysSelected) {
  makeController();
  controller->show("providers");
  QPointer<QWidget> body = detail()->content();
  doubles::typeText(searchText(), "about");
  EXPECT_EQ(sidebar()->shownPages(), QStringList({"about"}));
  EXPECT_EQ(sidebar()->highlightedPage(), "");
  EXPECT_EQ(controller->router().page(), "providers");
  EXPECT_EQ(detail()->content(), body.data());  // not rebuilt
  EXPECT_EQ(window()->windowTitle(), "Providers");

  ASSERT_TRUE(clearButton()->isVisible());
  // Clearing lists all three rows again and the highlight returns to the still-selected page.
  clearButton()->click();
  EXPECT_EQ(searchText()->text(), "");
  EXPECT_FALSE(clearButton()->isVisible());
  EXPECT_EQ(sidebar()->shownPages().size(), 3);
  EXPECT_EQ(sidebar()->highlightedPage(), "providers");
}

// Picking a row from a filtered list selects that page just as it would from the full list.
TEST_F(SettingsWindowTest, ChoosingAFoundRowSelectsIt) {
  makeController();
  controller->show("providers");
  doubles::typeText(searchText(), "upd");
  clickRow("about");
  EXPECT_EQ(controller->router().page(), "about");
  EXPECT_EQ(sidebar()->highlightedPage(), "about");
  EXPECT_EQ(window()->windowTitle(), "About");
}

TEST_F(SettingsWindowTest, ClickingBlankSpaceKeepsTheSelection) {
  makeController();
  controller->show("providers");
  QListWidget* list = sidebar()->list();
  // A point 60 pixels below the last row, asserted to be still inside the viewport, so the click
  // hits empty list space.
  const QRect last = list->visualItemRect(list->item(list->count() - 1));
  const QPoint blank(last.center().x(), last.bottom() + 60);
  ASSERT_LT(blank.y(), list->viewport()->height());
  doubles::click(list->viewport(), blank);
  EXPECT_EQ(controller->router().page(), "providers");
  EXPECT_EQ(sidebar()->highlightedPage(), "providers");
}

// A query of spaces filters nothing, yet the clear button appears because the field is not empty.
TEST_F(SettingsWindowTest, ABlankSearchListsEverythingButOffersToClear) {
  makeController();
  controller->show();
  EXPECT_FALSE(clearButton()->isVisible());
  doubles::typeText(searchText(), "   ");
  EXPECT_EQ(sidebar()->shownPages().size(), 3);
  EXPECT_TRUE(clearButton()->isVisible());
}

// The typed "a" shows the clear button, and `grab()` forces a paint, so the painter is asked for
// every sidebar symbol.
TEST_F(SettingsWindowTest, TheSidebarDrawsItsSymbolsAndNamesItsControls) {
  makeController();
  controller->show();
  doubles::typeText(searchText(), "a");
  (void)window()->grab();
  for (const char* symbol : {"magnifyingglass", "xmark.circle.fill", "gearshape.fill", "info.circle.fill"}) {
    EXPECT_TRUE(symbols.asked(symbol)) << symbol;
  }
  EXPECT_EQ(searchText()->accessibleName(), "Search");
  EXPECT_EQ(searchText()->placeholderText(), "Search");
  EXPECT_EQ(clearButton()->accessibleName(), "Clear search");

  // With the query cleared, all three rows are listed and each one's accessible name is its page
  // title.
  searchText()->clear();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(sidebar()->list());
  ASSERT_NE(list, nullptr);
  QStringList names;
  for (int i = 0; i < list->childCount(); ++i) names.append(list->child(i)->text(QAccessible::Name));
  EXPECT_EQ(names, QStringList({"General", "Providers", "About"}));
}

// The About page as the window builds it.
class AboutPageTest : public ::testing::Test {
 protected:
  // Availability is set before the page is built, because the rows present depend on it.
  std::unique_ptr<AboutPage> page(bool updaterAvailable, const VuroFamily& family = VuroFamily::current()) {
    updater.available = updaterAvailable;
    return std::make_unique<AboutPage>(tokvaneInfo(), updater, family, symbols.painter());
  }
  // Only `SettingsRow`s and `LinkRow`s add a title; other row widgets are skipped.
  static QStringList rowTitles(SettingsSection* section) {
    QStringList titles;
    for (int i = 0; i < section->rowCount(); ++i) {
      QWidget* row = section->row(i);
      if (auto* labelled = dynamic_cast<SettingsRow*>(row)) titles.append(labelled->title());
      if (auto* link = dynamic_cast<LinkRow*>(row)) titles.append(link->text());
    }
    return titles;
  }

  doubles::RecordingSymbols symbols;
  doubles::CountingUpdater updater{false};
};

// The Updates row sits between Version and the links, and only when the updater is available.
TEST_F(AboutPageTest, TheUpdatesRowIsThereOnlyWhenTheUpdaterIs) {
  EXPECT_EQ(rowTitles(page(false)->applicationSection()),
            QStringList({"Version", "Website", "What's New", "Contact Support"}));
  EXPECT_EQ(rowTitles(page(true)->applicationSection()),
            QStringList({"Version", "Updates", "Website", "What's New", "Contact Support"}));
}

// Row 1 is the Updates row when the updater is available; each click makes exactly one check.
TEST_F(AboutPageTest, CheckForUpdatesChecksOncePerClick) {
  auto about = page(true);
  auto* row = dynamic_cast<SettingsRow*>(about->applicationSection()->row(1));
  ASSERT_NE(row, nullptr);
  auto* button = qobject_cast<QPushButton*>(row->trailing());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Check for Updates…");
  button->click();
  EXPECT_EQ(updater.checks, 1);
  button->click();
  EXPECT_EQ(updater.checks, 2);
}

// Row 0's trailing label shows the same text as `AboutPage::versionText()`.
TEST_F(AboutPageTest, TheVersionRowShowsTheRunningVersion) {
  auto about = page(false);
  auto* row = dynamic_cast<SettingsRow*>(about->applicationSection()->row(0));
  ASSERT_NE(row, nullptr);
  auto* value = qobject_cast<QLabel*>(row->trailing());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->text(), AboutPage::versionText());
}

TEST_F(AboutPageTest, TheLinksOpenTheirAddresses) {
  // Records the URLs opened for these two schemes.
  doubles::OpenedUrls opened({"https", "mailto"});
  auto about = page(false);
  // Sized, shown and painted so the links have geometry to click and draw their symbols.
  about->resize(480, 500);
  about->show();
  (void)about->grab();
  for (const char* symbol : {"globe", "sparkles", "envelope.fill"}) {
    EXPECT_TRUE(symbols.asked(symbol)) << symbol;
  }
  // With no updater, rows 1 to 3 are the three links in the info's order.
  for (int i = 1; i <= 3; ++i) {
    auto* link = dynamic_cast<LinkRow*>(about->applicationSection()->row(i));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(link)->text(QAccessible::Name), link->text());
    doubles::click(link, link->rect().center());
  }
  EXPECT_EQ(opened.urls, (std::vector<QUrl>{QUrl("https://tokvane.app"), QUrl("https://tokvane.app/changes"),
                                            QUrl("mailto:help@tokvane.app")}));
}

// The family section lists every other app of the family in order, with its name and pitch and no
// trailing widget, and leaves out the running app.
TEST_F(AboutPageTest, ListsTheMakersOtherAppsWithTheirPitches) {
  auto about = page(false);
  SettingsSection* family = about->familySection();
  EXPECT_EQ(family->header(), "More Vuro apps");
  const std::vector<FamilyApp> others = VuroFamily::current().others("tokvane");
  ASSERT_EQ(family->rowCount(), static_cast<int>(others.size()));
  for (int i = 0; i < family->rowCount(); ++i) {
    auto* row = dynamic_cast<SettingsRow*>(family->row(i));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title(), others[i].name);
    EXPECT_EQ(row->subtitle(), others[i].pitch);
    EXPECT_EQ(row->trailing(), nullptr);
  }
  EXPECT_FALSE(rowTitles(family).contains("Tokvane"));
}

// With only the running app in the family, there are no rows, but the header stays.
TEST_F(AboutPageTest, AFamilyOfOneLeavesTheHeaderAlone) {
  const VuroFamily alone{{{"tokvane", "Tokvane", "", QUrl("https://tokvane.app")}}, QUrl("https://vuro.app")};
  auto about = page(false, alone);
  EXPECT_EQ(about->familySection()->rowCount(), 0);
  EXPECT_EQ(about->familySection()->header(), "More Vuro apps");
}

}  // namespace
}  // namespace vuro
