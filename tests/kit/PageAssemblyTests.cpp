/*
 * Tests the settings kit: page identity and keyword merging, the shared General keywords, assembly
 * with About appended and repeated ids refused, the search filter, choosing the page to open, the
 * router's state and signals, the family app list, and the About page's version text and links.
 * The `AssembledPages` fixture builds pages the way the window holds them: General and Providers
 * with the shared keywords applied, then the kit's About page built from app info, an updater
 * double and the shipped family list.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <stdexcept>

#include "VuroSettings/AboutPage.hpp"
#include "VuroSettings/PageAssembly.hpp"
#include "VuroSettings/SettingsIcon.hpp"
#include "VuroSettings/SettingsRouter.hpp"
#include "VuroSettings/VuroFamily.hpp"
#include "tests/kit/support/SettingsKitDoubles.hpp"

namespace vuro {
namespace {

// Only id, title and keywords vary. Symbol, tint and a fresh-label content factory are the same
// for every test page.
SettingsPage page(const QString& id, const QString& title, QStringList keywords = {}) {
  return SettingsPage{id, title, "gearshape.fill", QColor(Qt::blue), std::move(keywords), [] { return new QLabel; }};
}

// Reduces pages to their ids in order, so lists of pages compare as string lists.
QStringList ids(const std::vector<SettingsPage>& pages) {
  QStringList result;
  for (const SettingsPage& p : pages) result.append(p.id);
  return result;
}

// The application's pages as the window holds them, About included.
class AssembledPages : public ::testing::Test {
 protected:
  doubles::CountingUpdater updater{false};
  // Id, display name, pitch and three addresses. The links test reads the addresses back through
  // `website`, `changelog` and `support`.
  SettingsAppInfo app{"tokvane",
                      "Tokvane",
                      "Your AI coding usage, at a glance.",
                      QUrl("https://tokvane.app"),
                      QUrl("https://tokvane.app/changes"),
                      QUrl("mailto:help@tokvane.app")};
  // Shared keywords are merged into General before `assemble` appends About as the last page.
  std::vector<SettingsPage> pages = PageAssembly::assemble(
      PageAssembly::withSharedGeneralKeywords({page("general", "General"), page("providers", "Providers", {"codex"})}),
      AboutPage::page(app, updater, VuroFamily::current(), {}));
};

// Equality looks only at the id, so differing titles or keywords still compare equal.
TEST(SettingsPage, PagesAreEqualByIdAlone) {
  EXPECT_EQ(page("general", "General"), page("general", "Allgemein", {"x"}));
  EXPECT_FALSE(page("general", "General") == page("providers", "General"));
}

// `addingKeywords` appends each extra not already present, ignoring case, and also skips repeats
// among the extras. For own "a" with extras B, b, c: "B" is added, "b" is skipped as a repeat of
// "B", and "c" is added, giving a, B, c. The page's own keywords are kept even when they repeat,
// and all other fields carry over.
TEST(SettingsPage, AddingKeywordsKeepsItsOwnAndSkipsRepeatsIgnoringCase) {
  struct Case {
    QStringList own, extra, merged;
  };
  const std::vector<Case> cases = {
      {{}, {"dock", "sound"}, {"dock", "sound"}},
      {{"Dock"}, {"dock", "sound"}, {"Dock", "sound"}},
      {{"a"}, {"B", "b", "c"}, {"a", "B", "c"}},  // an extra repeated among the extras
      {{"x", "X"}, {}, {"x", "X"}},               // the page's own are never touched
  };
  for (const Case& c : cases) {
    const SettingsPage merged = page("general", "General", c.own).addingKeywords(c.extra);
    EXPECT_EQ(merged.keywords, c.merged) << c.own.join(",").toStdString();
    EXPECT_EQ(merged.title, "General");
    EXPECT_EQ(merged.symbol, "gearshape.fill");
    EXPECT_TRUE(merged.content);
  }
}

// Ten keywords in a fixed order, returned as the same stored list on every call.
TEST(PageAssembly, TheSharedKeywordsAreTheKitsTenInOrder) {
  EXPECT_EQ(PageAssembly::sharedGeneralKeywords(),
            QStringList({"shortcut", "hotkey", "launch", "login", "startup", "dock", "menu bar", "permission",
                         "permissions", "sound"}));
  EXPECT_EQ(&PageAssembly::sharedGeneralKeywords(), &PageAssembly::sharedGeneralKeywords());
}

// Only the page whose id is exactly "general" gets the shared list, after its own keywords. Its
// own "Dock" blocks the shared "dock", so the list runs Dock, theme, then the nine remaining
// shared words. Page order is unchanged.
TEST(PageAssembly, OnlyTheGeneralPageGetsTheSharedKeywords) {
  const auto pages = PageAssembly::withSharedGeneralKeywords(
      {page("providers", "Providers", {"codex"}), page("general", "General", {"Dock", "theme"}), page("General", "G")});
  ASSERT_EQ(ids(pages), QStringList({"providers", "general", "General"}));
  EXPECT_EQ(pages[0].keywords, QStringList({"codex"}));
  EXPECT_EQ(pages[1].keywords, QStringList({"Dock", "theme", "shortcut", "hotkey", "launch", "login", "startup",
                                            "menu bar", "permission", "permissions", "sound"}));
  EXPECT_TRUE(pages[2].keywords.isEmpty());  // the id is compared exactly

  const auto without = PageAssembly::withSharedGeneralKeywords({page("providers", "Providers")});
  EXPECT_TRUE(without[0].keywords.isEmpty());
}

// About is appended after the given pages. Any repeated id throws `std::logic_error`, including a
// page whose id equals About's. An empty list yields About alone.
TEST(PageAssembly, AssemblyAppendsAboutAndRefusesARepeatedId) {
  EXPECT_EQ(
      ids(PageAssembly::assemble({page("general", "General"), page("providers", "Providers")}, page("about", "About"))),
      QStringList({"general", "providers", "about"}));
  EXPECT_EQ(ids(PageAssembly::assemble({}, page("about", "About"))), QStringList({"about"}));
  EXPECT_THROW(PageAssembly::assemble({page("general", "A"), page("general", "B")}, page("about", "About")),
               std::logic_error);
  EXPECT_THROW(PageAssembly::assemble({page("about", "Mine")}, page("about", "About")), std::logic_error);
}

// The query is trimmed; a blank one returns every page in order. Otherwise it matches, ignoring
// case, as a substring of the title or any keyword, never the symbol. "UPD" reaches About through
// "update", and "provider " matches the Providers title once trimmed.
TEST_F(AssembledPages, TheFilterFindsPagesByTitleOrKeyword) {
  struct Case {
    QString query;
    QStringList found;
  };
  const std::vector<Case> cases = {
      {"", {"general", "providers", "about"}},
      {"   \n\t ", {"general", "providers", "about"}},  // blank after trimming
      {"Dock", {"general"}},                            // a shared keyword
      {"menu", {"general"}},                            // inside "menu bar"
      {"  sound  ", {"general"}},
      {"UPD", {"about"}},  // "update", "updates"
      {"about", {"about"}},
      {"prov", {"providers"}},
      {"CODEX", {"providers"}},
      {"gearshape", {}},  // the symbol is not searched
      {"provider ", {"providers"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(PageAssembly::filter(pages, c.query)), c.found) << c.query.toStdString();
  }
}

// The id is not searched: "secret" finds nothing, while the title matches regardless of case.
TEST(PageAssembly, TheFilterDoesNotSearchIds) {
  const std::vector<SettingsPage> pages = {page("secret-id", "Visible")};
  EXPECT_TRUE(PageAssembly::filter(pages, "secret").empty());
  EXPECT_EQ(PageAssembly::filter(pages, "VISIBLE").size(), 1U);
}

// `resolve` returns the requested id when a page has exactly that id, else "general" when present,
// else the first page's id. With no pages it returns "general" whatever was asked.
TEST(PageAssembly, ResolvePicksTheRequestedPageElseGeneralElseTheFirst) {
  const std::vector<SettingsPage> withGeneral = {page("providers", "P"), page("general", "G"), page("about", "A")};
  const std::vector<SettingsPage> withoutGeneral = {page("providers", "P"), page("about", "A")};
  struct Case {
    std::optional<QString> requested;
    const std::vector<SettingsPage>* pages;
    QString resolved;
  };
  const std::vector<SettingsPage> none;
  const std::vector<Case> cases = {
      {"providers", &withGeneral, "providers"},
      {"missing", &withGeneral, "general"},
      {std::nullopt, &withGeneral, "general"},
      {std::nullopt, &withoutGeneral, "providers"},
      {"Providers", &withoutGeneral, "providers"},  // ids compare exactly
      {"about", &withoutGeneral, "about"},
      {std::nullopt, &none, "general"},
      {"about", &none, "general"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageAssembly::resolve(c.requested, *c.pages), c.resolved) << c.requested.value_or("nil").toStdString();
  }
}

// About uses the kit's fixed id, title, symbol, gray tint and seven keywords. Its factory builds a
// new `AboutPage` on every call and hands ownership to the caller, hence the `unique_ptr`s.
TEST_F(AssembledPages, TheAboutRecordIsTheKitsLastPage) {
  const SettingsPage& about = pages.back();
  EXPECT_EQ(about.id, SettingsPage::aboutID);
  EXPECT_EQ(about.title, "About");
  EXPECT_EQ(about.symbol, "info.circle.fill");
  EXPECT_EQ(about.tint, SettingsIcon::gray());
  EXPECT_EQ(about.keywords, QStringList({"about", "version", "update", "updates", "website", "support", "apps"}));
  ASSERT_TRUE(about.content);
  std::unique_ptr<QWidget> first(about.content());
  std::unique_ptr<QWidget> second(about.content());
  EXPECT_NE(first.get(), second.get());  // a new body each time
  EXPECT_NE(dynamic_cast<AboutPage*>(first.get()), nullptr);
}

// A new router starts on "general" with an empty query.
TEST(SettingsRouter, StartsOnGeneralWithNoQuery) {
  SettingsRouter router;
  EXPECT_EQ(router.page(), "general");
  EXPECT_EQ(router.query(), "");
}

// `onChange` runs on every `setPage`, repeats included, after the new id is stored. `pageChanged`
// fires only when the id differs: "general" is already current and the second "about" is a repeat,
// so only one signal. A null `onChange` is allowed.
TEST(SettingsRouter, EveryPageAssignmentCallsOnChangeButSignalsOnlyAChange) {
  SettingsRouter router;
  QStringList calls;
  router.onChange = [&calls, &router](const QString& id) {
    EXPECT_EQ(router.page(), id);  // stored before the call
    calls.append(id);
  };
  int changed = 0;
  QObject::connect(&router, &SettingsRouter::pageChanged, [&changed] { ++changed; });
  router.setPage("general");
  router.setPage("about");
  router.setPage("about");
  EXPECT_EQ(calls, QStringList({"general", "about", "about"}));
  EXPECT_EQ(changed, 1);

  router.onChange = nullptr;
  router.setPage("providers");  // without a callback
  EXPECT_EQ(router.page(), "providers");
}

// `queryChanged` fires only on a real change and carries the new value, so clearing "dock" emits
// the empty string.
TEST(SettingsRouter, TheQuerySignalsOnlyAChange) {
  SettingsRouter router;
  QStringList changed;
  QObject::connect(&router, &SettingsRouter::queryChanged, [&changed](const QString& query) { changed.append(query); });
  router.setQuery("dock");
  router.setQuery("dock");
  router.setQuery("");
  EXPECT_EQ(changed, QStringList({"dock", ""}));
  EXPECT_EQ(router.query(), "");
}

// `others` keeps every app whose id differs from the given one in exact, case-sensitive comparison
// with no trimming, in list order. An empty family gives an empty result.
TEST(VuroFamily, OthersLeavesOutExactlyTheGivenId) {
  const VuroFamily family{{{"a", "A", "first", QUrl("https://a.vuro.app")},
                           {"b", "B", "second", QUrl("https://b.vuro.app")},
                           {"c", "C", "third", QUrl("https://c.vuro.app")}},
                          QUrl("https://vuro.app")};
  struct Case {
    QString than;
    QStringList kept;
  };
  const std::vector<Case> cases = {
      {"b", {"a", "c"}},
      {"nobody", {"a", "b", "c"}},
      {"B", {"a", "b", "c"}},   // case-sensitive
      {" a", {"a", "b", "c"}},  // no trimming
  };
  for (const Case& c : cases) {
    QStringList kept;
    for (const FamilyApp& app : family.others(c.than)) kept.append(app.id);
    EXPECT_EQ(kept, c.kept) << c.than.toStdString();
  }
  const VuroFamily empty{{}, QUrl("https://vuro.app")};
  EXPECT_TRUE(empty.others("a").empty());
}

// `app` returns the first entry with an exactly matching id, or nothing. A default family finds
// nothing.
TEST(VuroFamily, AppFindsTheFirstMatch) {
  const VuroFamily family{{{"a", "First", "", QUrl("https://a.vuro.app")}, {"a", "Second", "", QUrl("https://x")}},
                          QUrl("https://vuro.app")};
  ASSERT_TRUE(family.app("a").has_value());
  EXPECT_EQ(family.app("a")->name, "First");
  EXPECT_FALSE(family.app("A").has_value());
  EXPECT_FALSE(VuroFamily{}.app("a").has_value());
}

// All four fields take part in equality, so differing only in pitch or website is enough to
// differ.
TEST(VuroFamily, AppsAreEqualOnlyWhenEveryFieldIs) {
  const FamilyApp app{"a", "A", "pitch", QUrl("https://a.vuro.app")};
  EXPECT_EQ(app, (FamilyApp{"a", "A", "pitch", QUrl("https://a.vuro.app")}));
  EXPECT_NE(app, (FamilyApp{"a", "A", "other pitch", QUrl("https://a.vuro.app")}));
  EXPECT_NE(app, (FamilyApp{"a", "A", "pitch", QUrl("https://b.vuro.app")}));
}

// `current` returns the same shared instance each time. The shipped list must hold this
// application's own entry and at least two others, with unique lowercase ids, non-empty names and
// pitches, and absolute https websites.
TEST(VuroFamily, TheShippedListHoldsTokvaneAndValidAddresses) {
  const VuroFamily& family = VuroFamily::current();
  EXPECT_EQ(&family, &VuroFamily::current());
  ASSERT_TRUE(family.app("tokvane").has_value());
  EXPECT_EQ(*family.app("tokvane"),
            (FamilyApp{"tokvane", "Tokvane", "Your AI coding usage, at a glance.", QUrl("https://tokvane.app")}));
  EXPECT_GE(family.others("tokvane").size(), 2U);
  QStringList seen;
  for (const FamilyApp& app : family.apps) {
    EXPECT_FALSE(seen.contains(app.id)) << app.id.toStdString();
    seen.append(app.id);
    EXPECT_EQ(app.id, app.id.toLower());
    EXPECT_FALSE(app.name.isEmpty());
    EXPECT_FALSE(app.pitch.isEmpty());
    EXPECT_TRUE(app.website.isValid() && !app.website.isRelative() && app.website.scheme() == "https")
        << app.website.toString().toStdString();
  }
  EXPECT_EQ(family.studio, QUrl("https://vuro.app"));
}

// The version and build are used only when they are non-empty `QString`s. A number, string list or
// byte array counts as missing, so the version falls back to "dev" and the build to "0", formatted
// as "version (build)".
TEST(AboutPage, VersionTextFallsBackForMissingOrNonTextValues) {
  struct Case {
    QVariant shortVersion, build;
    QString text;
  };
  const std::vector<Case> cases = {
      {QVariant(), QVariant(), "dev (0)"},
      {QVariant(QString("2.1")), QVariant(QString("57")), "2.1 (57)"},
      {QVariant(2.1), QVariant(QString("57")), "dev (57)"},  // a number is not text
      {QVariant(QString("2.1")), QVariant(57), "2.1 (0)"},
      {QVariant(QString()), QVariant(QString("")), "dev (0)"},
      {QVariant(QStringList{"2.1"}), QVariant(QByteArray("57")), "dev (0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AboutPage::versionText(c.shortVersion, c.build), c.text) << c.text.toStdString();
  }
}

// With no arguments, `versionText` reads the application version and the "buildVersion" property
// of the application object. Both are saved first and restored at the end so other tests see the
// originals. An integer build property still falls back to "(0)".
TEST(AboutPage, VersionTextReadsTheApplicationsVersionAndBuild) {
  const QString savedVersion = QCoreApplication::applicationVersion();
  const QVariant savedBuild = QCoreApplication::instance()->property("buildVersion");
  QCoreApplication::setApplicationVersion("");
  QCoreApplication::instance()->setProperty("buildVersion", QVariant());
  EXPECT_EQ(AboutPage::versionText(), "dev (0)");
  QCoreApplication::setApplicationVersion("2.1");
  QCoreApplication::instance()->setProperty("buildVersion", QString("57"));
  EXPECT_EQ(AboutPage::versionText(), "2.1 (57)");
  QCoreApplication::instance()->setProperty("buildVersion", 57);
  EXPECT_EQ(AboutPage::versionText(), "2.1 (0)");
  QCoreApplication::setApplicationVersion(savedVersion);
  QCoreApplication::instance()->setProperty("buildVersion", savedBuild);
}

// Exactly three links, in the order website, changelog, support. Each carries a fixed title,
// symbol and tint, and the matching address from the app info.
TEST_F(AssembledPages, TheLinksOpenTheApplicationsThreeAddresses) {
  const std::vector<AboutLink> links = AboutPage::links(app);
  ASSERT_EQ(links.size(), 3U);
  EXPECT_EQ(links[0], (AboutLink{"Website", "globe", QColor(0, 122, 255), app.website}));
  EXPECT_EQ(links[1], (AboutLink{"What's New", "sparkles", QColor(255, 149, 0), app.changelog}));
  EXPECT_EQ(links[2], (AboutLink{"Contact Support", "envelope.fill", QColor(0, 122, 255), app.support}));
}

}  // namespace
}  // namespace vuro
