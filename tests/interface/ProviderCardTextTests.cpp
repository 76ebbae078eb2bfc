/*
 * Checks the text helpers behind a provider card: credit amounts as money, each provider's
 * manage-usage link, the folders listed as watched, which providers stay visible, and the status
 * line with its "as of" time. The status cases go through a fixture that fixes the clock, a US
 * English locale and a zero-offset calendar, so a result depends only on the times passed in. Qt's
 * English short time may put U+202F before AM/PM, so `plain` turns it into an ordinary space
 * before texts are compared.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <QTime>

#include "Tokvane/Usage/ProviderCardText.hpp"
#include "Tokvane/Usage/ProviderSection.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"

namespace tokvane {
namespace {

const Date now = Date::fromUnix(1767268020);  // 2026-01-01 11:47 UTC

// Qt's English short time puts a space or a narrow space before AM/PM.
std::string plain(std::string text) {
  // U+202F is three bytes in UTF-8, so those three bytes give way to one space; each search starts
  // over from the beginning, and the loop ends once no narrow space is left.
  for (size_t at; (at = text.find("\u202f")) != std::string::npos;) text.replace(at, 3, " ");
  return text;
}

// Going by the expected texts, the fields are label, amount left, amount spent, limit and an
// unlimited flag. The flag wins over all amounts, an amount left comes before spending, spending
// shows over a limit when there is one, and an unknown amount shows as a dash. Amounts under a
// cent read as "<$0.01", and thousands get a comma.
TEST(CreditsText, FirstMatchingCaseWins) {
  struct Case {
    Credits credits;
    std::string text;
  };
  const Case cases[] = {
      {{"Credits", 12.5, 3.0, 20.0, true}, "Unlimited"},
      {{"Credits", 12.5, 3.0, std::nullopt, false}, "$12.50 left"},
      {{"Credits", std::nullopt, 3.0, 20.0, false}, "$3.00 / $20.00"},
      {{"Credits", std::nullopt, 3.0, std::nullopt, false}, "$3.00 spent"},
      {{"Credits", std::nullopt, std::nullopt, 20.0, false}, "\u2014 / $20.00"},
      {{"Credits", std::nullopt, std::nullopt, std::nullopt, false}, "\u2014"},
      {{"Credits", 0.004, std::nullopt, std::nullopt, false}, "<$0.01 left"},
      {{"Credits", 1234.5, std::nullopt, std::nullopt, false}, "$1,234.50 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(creditsText(c.credits), c.text);
}

TEST(ManageUsageURL, EachProviderHasItsOwnHTTPSPage) {
  EXPECT_EQ(manageUsageURL(ProviderID::claude), "https://claude.ai/settings/usage");
  EXPECT_EQ(manageUsageURL(ProviderID::codex), "https://chatgpt.com/codex/settings/usage");
  EXPECT_EQ(manageUsageURL(ProviderID::grok), "https://grok.com");
  EXPECT_EQ(manageUsageURL(ProviderID::cursor), "https://cursor.com/dashboard?tab=usage");
}

// The home directory is spelled four ways: plain, with a trailing slash, with a "." segment and
// with a ".." segment. Every spelling must give the same list under a tilde.
TEST(WatchedFolders, ListsTheFoldersReadOnLinuxUnderTilde) {
  const std::vector<std::string> expected = {"~/.claude/projects", "~/.codex/sessions", "~/.codex/archived_sessions",
                                             "~/.grok/sessions", "~/.config/Cursor/User/globalStorage"};
  for (const char* home : {"/home/ada", "/home/ada/", "/home/./ada", "/home/bob/../ada"}) {
    EXPECT_EQ(watchedFolders(ProviderLocations(home)), expected) << home;
  }
}

// The result is the first list filtered by membership in the second. The first list's order and
// duplicates stand, the second list's order does not matter, and an empty second list leaves
// nothing.
TEST(VisibleProviders, KeepsTheFirstListsOrderAndRepeats) {
  using enum ProviderID;
  EXPECT_EQ(visibleProviders({grok, claude, codex}, {claude, grok}), (std::vector<ProviderID>{grok, claude}));
  EXPECT_EQ(visibleProviders({codex, codex}, {codex}), (std::vector<ProviderID>{codex, codex}));
  EXPECT_TRUE(visibleProviders({claude}, {}).empty());
}

class StatusText : public ::testing::Test {
 protected:
  std::optional<std::string> text(ProviderID provider, const std::optional<ProviderLimits>& limits) {
    return ProviderSection::statusText(provider, limits, now, english, utc);
  }
  // No windows are added, so a case tests the status by itself.
  static ProviderLimits withStatus(ProviderStatus status) {
    ProviderLimits limits;
    limits.status = status;
    return limits;
  }
  QLocale english{QLocale::English, QLocale::UnitedStates};
  FixedOffsetCalendar utc;
};

// Claude and Grok name their tools ("Claude Code", "Grok Build"), while Codex and Cursor are named
// as providers. Unreachable and rate-limited share one text, and access denied names no one.
TEST_F(StatusText, FailuresNameTheToolOrProvider) {
  using enum ProviderStatus;
  struct Case {
    ProviderID provider;
    ProviderStatus status;
    std::string text;
  };
  const Case cases[] = {
      {ProviderID::claude, signInNeeded, "Open Claude Code to refresh your login"},
      {ProviderID::grok, signInNeeded, "Open Grok Build to refresh your login"},
      {ProviderID::codex, unreachable, "Couldn't reach Codex \u2014 showing last known values"},
      {ProviderID::codex, rateLimited, "Couldn't reach Codex \u2014 showing last known values"},
      {ProviderID::claude, accessDenied, "Allow access in Settings \u2192 Providers"},
      {ProviderID::cursor, unavailable, "Live limits not available for Cursor yet"},
  };
  for (const auto& c : cases) EXPECT_EQ(text(c.provider, withStatus(c.status)), c.text) << caseName(c.status);
}

// No line appears when limits are absent, when the status is ok with no windows, or when the only
// window is live. The window added here resets ten minutes after now.
TEST_F(StatusText, NothingWithoutLimitsOrWhenEveryWindowIsLive) {
  EXPECT_EQ(text(ProviderID::claude, std::nullopt), std::nullopt);
  ProviderLimits limits = withStatus(ProviderStatus::ok);
  EXPECT_EQ(text(ProviderID::claude, limits), std::nullopt);
  limits.windows.emplace_back("session", "Session", 0.2, 18000, now + 600, LimitSource::live());
  EXPECT_EQ(text(ProviderID::claude, limits), std::nullopt);
}

// Live windows are skipped. Of the local time 10:00 and the stale time 09:30, the earlier one is
// named, so the line reads "as of 9:30 AM". The assert stops the test before the dereference if no
// line came back.
TEST_F(StatusText, OkNamesTheEarliestLocalOrStaleTime) {
  ProviderLimits limits = withStatus(ProviderStatus::ok);
  const Date today10 = Date::fromUnix(1767261600);    // 2026-01-01 10:00 UTC
  const Date today0930 = Date::fromUnix(1767259800);  // 09:30
  limits.windows.emplace_back("a", "A", 0.2, 18000, std::nullopt, LimitSource::local(today10));
  limits.windows.emplace_back("b", "B", 0.2, 18000, std::nullopt, LimitSource::stale(today0930));
  limits.windows.emplace_back("c", "C", 0.2, 18000, std::nullopt, LimitSource::live());
  ASSERT_TRUE(text(ProviderID::codex, limits));
  EXPECT_EQ(plain(*text(ProviderID::codex, limits)), "as of 9:30 AM");
}

TEST_F(StatusText, AnEarlierDayShowsMonthAndDay) {
  const Date march5 = Date::fromUnix(1772723220);  // 2026-03-05 15:07 UTC
  // The second argument is the current time. An hour later is still March 5 and a day later is
  // March 6, and only the later case adds the month and day.
  const std::string sameDay = ProviderSection::asOfText(march5, march5 + 3600, english, utc);
  const std::string otherDay = ProviderSection::asOfText(march5, march5 + 86400, english, utc);
  EXPECT_EQ(plain(sameDay), "3:07 PM");
  EXPECT_EQ(plain(otherDay), "Mar 5, 3:07 PM");
  // The calendar's zone decides the day and the time: an hour earlier is
  // the same day in UTC, the day before in UTC+9.
  FixedOffsetCalendar tokyo(9 * 3600);
  EXPECT_EQ(plain(ProviderSection::asOfText(march5, march5 - 3600, english, utc)), "3:07 PM");
  // In UTC+9 the shown time, 15:07 UTC, is 00:07 on March 6, while now, 14:07 UTC, is 23:07 on
  // March 5 there. The days differ, so the date is added.
  EXPECT_EQ(plain(ProviderSection::asOfText(march5, march5 - 3600, english, tokyo)), "Mar 6, 12:07 AM");
}

// Debian's default locale is C, whose short time carries seconds: the card
// says hours and minutes all the same.
TEST_F(StatusText, TheTimeHasNoSecondsInTheCLocale) {
  const Date march5 = Date::fromUnix(1772723220);  // 2026-03-05 15:07 UTC
  EXPECT_EQ(ProviderSection::asOfText(march5, march5 + 60, QLocale::c(), utc), "15:07");
  EXPECT_EQ(ProviderSection::asOfText(march5, march5 + 86400, QLocale::c(), utc), "5 Mar, 15:07");
  ProviderLimits limits = withStatus(ProviderStatus::ok);
  limits.windows.emplace_back("a", "A", 0.2, 18000, std::nullopt, LimitSource::local(march5));
  // The status line takes the same seconds-free form.
  EXPECT_EQ(ProviderSection::statusText(ProviderID::codex, limits, march5 + 60, QLocale::c(), utc), "as of 15:07");
}

TEST_F(StatusText, AnEarlierDayFollowsTheLocalesOrderOfMonthAndDay) {
  const Date march5 = Date::fromUnix(1772723220);  // 2026-03-05 15:07 UTC
  struct Case {
    QLocale locale;
    std::string text;
  };
  const Case cases[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "Mar 5, 3:07 PM"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "5 Mar, 15:07"},
      {QLocale(QLocale::German, QLocale::Germany), "5. M\u00e4rz, 15:07"},
      {QLocale(QLocale::French, QLocale::France), "5 mars, 15:07"},
      {QLocale(QLocale::Japanese, QLocale::Japan), "3\u67085\u65e5, 15:07"},
      {QLocale(QLocale::Hungarian, QLocale::Hungary), "m\u00e1rc. 5., 15:07"},
  };
  // The other-day text is fixed per locale, with each locale's own month name and order of month
  // and day.
  for (const auto& c : cases) {
    EXPECT_EQ(plain(ProviderSection::asOfText(march5, march5 + 86400, c.locale, utc)), c.text)
        << c.locale.name().toStdString();
    // On the same day only the time, in the locale's form.
    EXPECT_EQ(plain(ProviderSection::asOfText(march5, march5 + 60, c.locale, utc)),
              plain(c.locale.toString(QTime(15, 7), QLocale::ShortFormat).toStdString()));
  }
}

}  // namespace
}  // namespace tokvane
