/*
 * Checks which updater is in use and what a check for updates opens. Keys decide whether
 * SparkleUpdater's controller is started. Each check is observed through the OpenedPages double,
 * which stands in as the https/http handler of QDesktopServices and records every URL that is
 * opened.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>
#include <vector>

#include "VuroSparkle/SparkleUpdater.hpp"
#include "VuroUpdates/LinkUpdater.hpp"
#include "tests/kit/support/SettingsKitDoubles.hpp"

namespace vuro {
namespace {

using OpenedPages = doubles::OpenedUrls;

// A key starts the updater only if it is a non-empty string that does not begin with exactly
// "REPLACE". A lower-case "replace-me" or a leading space still counts as a real key.
TEST(SparkleUpdater, StartsOnlyWithARealSigningKey) {
  struct Case {
    QVariant key;
    bool starts;
  };
  const std::vector<Case> cases = {
      {QVariant(), false},                           // missing
      {QVariant(42), false},                         // not text
      {QVariant(QStringList{"abc"}), false},         // not text
      {QVariant(QString()), false},                  // empty
      {QVariant(QStringLiteral("REPLACE")), false},  // placeholder
      {QVariant(QStringLiteral("REPLACE_WITH_YOUR_KEY")), false},
      {QVariant(QStringLiteral("pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ=")), true},
      {QVariant(QStringLiteral("replace-me")), true},  // the test is case-sensitive
      {QVariant(QStringLiteral(" REPLACE")), true},    // and anchored at the start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SparkleUpdater::shouldStart(c.key), c.starts) << c.key.toString().toStdString();
  }
}

TEST(SparkleUpdater, IsAlwaysAvailableAndStartsAsTheBuiltInKeySays) {
  SparkleUpdater updater;
  EXPECT_TRUE(updater.isAvailable());
  // Availability does not depend on the key: only the controller's started state follows
  // shouldStart of the key built into the binary.
  EXPECT_EQ(updater.controller->isStarted(), SparkleUpdater::shouldStart(SparkleUpdater::buildPublicEDKey()));
  // The default build carries no key: the updater is not started, and is
  // still available.
  if (SparkleUpdater::buildPublicEDKey().toString().isEmpty()) {
    EXPECT_FALSE(updater.controller->isStarted());
  }
  EXPECT_EQ(updater.controller->releaseNotesURL(), SparkleUpdater::buildReleaseNotesURL());
}

// Whether or not the controller started, a check still opens the built-in release notes page,
// once; with no such page it opens nothing.
TEST(SparkleUpdater, ACheckOpensTheReleaseNotesPageEvenWhenNotStarted) {
  OpenedPages pages;
  SparkleUpdater updater;
  updater.checkForUpdates();
  const QUrl notes = SparkleUpdater::buildReleaseNotesURL();
  if (notes.isEmpty()) {
    EXPECT_TRUE(pages.urls.empty());
  } else {
    EXPECT_EQ(pages.urls, std::vector<QUrl>{notes});
  }
}

// With an empty release notes URL nothing is opened. A controller given a page opens exactly that
// URL, whatever its first constructor argument.
TEST(StandardUpdaterController, WithoutAReleaseNotesPageACheckOpensNothing) {
  OpenedPages pages;
  StandardUpdaterController controller(true, QUrl());
  controller.checkForUpdates();
  EXPECT_TRUE(pages.urls.empty());
  StandardUpdaterController withPage(false, QUrl(QStringLiteral("https://example.org/notes")));
  withPage.checkForUpdates();
  EXPECT_EQ(pages.urls, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/notes"))});
}

// LinkUpdater reports itself unavailable yet still opens its changelog, fragment included. Each
// check opens it again, so two checks record two URLs.
TEST(LinkUpdater, IsNeverAvailableAndOpensOnlyItsChangelog) {
  OpenedPages pages;
  const QUrl changelog(QStringLiteral("https://example.org/app/changes#latest"));
  LinkUpdater updater(changelog);
  EXPECT_FALSE(updater.isAvailable());
  EXPECT_EQ(updater.changelogURL, changelog);
  updater.checkForUpdates();
  EXPECT_EQ(pages.urls, std::vector<QUrl>{changelog});
  updater.checkForUpdates();
  EXPECT_EQ(pages.urls.size(), 2u);
}

}  // namespace
}  // namespace vuro
