/*
 * Tests the widget-free models behind the settings pages. GeneralPageModel supplies the menu-bar
 * rows for each style, the picker options, the limit choice with its selected index, title casing,
 * percent text and the mapping between slider positions and thresholds. ProvidersPageModel
 * supplies reordering and each row's texts. settingsPages and appInfo are the records handed to
 * the settings kit, whose filter is run over them as the sidebar search would run it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Tokvane/Settings/GeneralPageModel.hpp"
#include "Tokvane/Settings/ProvidersPageModel.hpp"
#include "Tokvane/Settings/SettingsPages.hpp"
#include "VuroSettings/PageAssembly.hpp"
#include "TokvaneCore/Limits/LimitSource.hpp"

namespace tokvane {
namespace {

using namespace GeneralPageModel;

// A live window with no reset time, so only its id and label matter to the pickers.
LimitWindow window(const std::string& id, const std::string& label) {
  return LimitWindow(id, label, 0.4, 18000, std::nullopt, LimitSource::live());
}

// Icon style keeps only the style and tint rows. Provider style puts the provider, limit and
// reset-time rows between them.
TEST(GeneralPageMenuBarRows, TheIconStyleHidesTheProviderRows) {
  EXPECT_EQ(menuBarRows(MenuBarStyle::icon), (std::vector<MenuBarRow>{MenuBarRow::style, MenuBarRow::tint}));
  EXPECT_EQ(menuBarRows(MenuBarStyle::provider),
            (std::vector<MenuBarRow>{MenuBarRow::style, MenuBarRow::provider, MenuBarRow::limit, MenuBarRow::resetTime,
                                     MenuBarRow::tint}));
}

TEST(GeneralPagePickers, StyleAndProviderOptions) {
  EXPECT_EQ(styleOptions(),
            (std::vector<StyleOption>{{MenuBarStyle::icon, "Icon only"}, {MenuBarStyle::provider, "Provider limit"}}));
  // Every provider of the order, in that order, by display name.
  const std::vector<ProviderID> order = {ProviderID::grok, ProviderID::claude, ProviderID::cursor, ProviderID::codex};
  EXPECT_EQ(providerOptions(order), (std::vector<ProviderOption>{{ProviderID::grok, "Grok"},
                                                                 {ProviderID::claude, "Claude"},
                                                                 {ProviderID::cursor, "Cursor"},
                                                                 {ProviderID::codex, "Codex"}}));
}

// limitChoice puts "Lowest left", which has no id, first, then the reported windows in order. A
// stored id that no window reports is appended, title-cased, marked and selected: with no windows,
// "seven DAY" becomes "Seven Day (not reported now)" at index 1. When nothing is stored, index 0
// is selected.
TEST(GeneralPageLimitChoice, OptionsAndSelection) {
  const std::vector<LimitWindow> reported = {window("session", "Session (5h)"), window("weekly", "Weekly")};
  const LimitOption lowest{"Lowest left", std::nullopt};
  const LimitOption session{"Session (5h)", "session"};
  const LimitOption weekly{"Weekly", "weekly"};
  struct Case {
    const char* name;
    std::vector<LimitWindow> windows;
    std::optional<std::string> stored;
    LimitChoice expected;
  };
  const Case cases[] = {
      {"nothing stored", reported, std::nullopt, {{lowest, session, weekly}, 0}},
      {"a reported window stored", reported, "weekly", {{lowest, session, weekly}, 2}},
      {"no limits at all", {}, std::nullopt, {{lowest}, 0}},
      {"stored, not reported",
       {window("weekly", "Weekly")},
       "session",
       {{lowest, weekly, {"Session (not reported now)", "session"}}, 2}},
      {"stored, no limits", {}, "seven DAY", {{lowest, {"Seven Day (not reported now)", "seven DAY"}}, 1}},
      // Ids compare exactly: a stored "Weekly" is not the reported "weekly".
      {"stored in another case",
       {window("weekly", "Weekly")},
       "Weekly",
       {{lowest, weekly, {"Weekly (not reported now)", "Weekly"}}, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(limitChoice(c.windows, c.stored), c.expected) << c.name;
}

// Each space-separated word gets an upper-case first letter and a lower-case rest. Underscores do
// not start a word, and leading or repeated spaces stay as they are.
TEST(GeneralPageTitleCased, EachWordStartsUpperCase) {
  const std::pair<std::string, QString> cases[] = {
      {"weekly", "Weekly"},
      {"SESSION", "Session"},
      {"seven day", "Seven Day"},
      {"five_hour", "Five_hour"},
      {"", ""},
      {"  opus  weekly", "  Opus  Weekly"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(titleCased(text), expected) << text;
}

// 0.125 gives 13%, so halves round up. 0.05 and 0.45, which doubles hold only approximately, must
// still land on 5% and 45%.
TEST(GeneralPagePercentText, RoundsHalfAwayFromZero) {
  const std::pair<double, QString> cases[] = {
      {0.25, "25%"}, {0.05, "5%"}, {0.125, "13%"}, {0.1, "10%"}, {0.45, "45%"}, {0.5, "50%"}, {0.9, "90%"}, {0, "0%"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(percentText(value), expected) << value;
}

TEST(GeneralPageSlider, RangesRunInStepsOfFive) {
  // (0.50 − 0.10) / 0.05 and (0.45 − 0.05) / 0.05 both make eight steps, so positions run from 0
  // to 8.
  EXPECT_EQ(warningRange, (SliderRange{0.10, 0.50, 0.05}));
  EXPECT_EQ(criticalRange, (SliderRange{0.05, 0.45, 0.05}));
  EXPECT_EQ(warningRange.maximumPosition(), 8);
  EXPECT_EQ(criticalRange.maximumPosition(), 8);

  // Every position maps to a value on the hundredths and back, and its
  // label is the next multiple of five.
  for (const SliderRange& range : {warningRange, criticalRange}) {
    for (int position = 0; position <= range.maximumPosition(); ++position) {
      const double value = sliderValue(position, range);
      const int percent = static_cast<int>(std::lround(range.lower * 100)) + 5 * position;
      EXPECT_EQ(value, percent / 100.0) << position;
      EXPECT_EQ(sliderPosition(value, range), position);
      EXPECT_EQ(percentText(value), QString::number(percent) + "%");
    }
  }
}

// Off-step values go to the nearest position, and out-of-range ones clamp. 0.12 is 0.4 of a step
// above the warning floor of 0.10 and rounds to 0, while 0.13, at 0.6, rounds to 1. Against the
// critical floor of 0.05, the same values are 1.4 and 1.6 steps, giving 1 and 2. Values below the
// range and NaN give 0, and values above it give 8.
TEST(GeneralPageSlider, ValuesOffTheStepsOrOutsideTheRange) {
  struct Case {
    double value;
    int warningPosition;
    int criticalPosition;
  };
  const Case cases[] = {
      {0.25, 3, 4}, {0.1, 0, 1},  {0.12, 0, 1}, {0.13, 1, 2}, {0.9, 8, 8},
      {0.0, 0, 0},  {-1.0, 0, 0}, {0.5, 8, 8},  {0.45, 7, 8}, {std::nan(""), 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sliderPosition(c.value, warningRange), c.warningPosition) << c.value;
    EXPECT_EQ(sliderPosition(c.value, criticalRange), c.criticalPosition) << c.value;
  }
  // Positions outside 0 to 8 clamp to the range's ends.
  EXPECT_EQ(sliderValue(-3, warningRange), 0.10);
  EXPECT_EQ(sliderValue(42, criticalRange), 0.45);
}

using ProviderOrder = std::vector<ProviderID>;
constexpr ProviderID claude = ProviderID::claude, codex = ProviderID::codex, grok = ProviderID::grok,
                     cursor = ProviderID::cursor;

// move swaps the provider's first occurrence with the entry step places away and reports whether
// anything changed. An absent provider, a zero step or a target outside the list leaves the list
// as it was. With "two down", claude at 0 trades places with grok at 2.
TEST(ProvidersPageMove, SwapsWithTheEntryAStepAway) {
  struct Case {
    const char* name;
    ProviderOrder order;
    ProviderID provider;
    int step;
    ProviderOrder expected;
    bool changed;
  };
  const ProviderOrder defaults = {claude, codex, grok, cursor};
  const Case cases[] = {
      {"second up", defaults, codex, -1, {codex, claude, grok, cursor}, true},
      {"third down", defaults, grok, +1, {claude, codex, cursor, grok}, true},
      {"first up", defaults, claude, -1, defaults, false},
      {"last down", defaults, cursor, +1, defaults, false},
      // A larger step swaps, it does not rotate.
      {"two down", defaults, claude, +2, {grok, codex, claude, cursor}, true},
      {"past the end", defaults, codex, +3, defaults, false},
      {"absent", {claude, codex}, grok, -1, {claude, codex}, false},
      {"empty", {}, claude, +1, {}, false},
      {"no step", defaults, codex, 0, defaults, false},
      // The first occurrence is the one that moves.
      {"repeated", {claude, codex, claude}, claude, +1, {codex, claude, claude}, true},
  };
  for (const Case& c : cases) {
    ProviderOrder order = c.order;
    EXPECT_EQ(ProvidersPageModel::move(order, c.provider, c.step), c.changed) << c.name;
    EXPECT_EQ(order, c.expected) << c.name;
  }
}

// A row can move up unless it is first, and down unless it is last of the count given; a single
// row can do neither.
TEST(ProvidersPageMove, OnlyTheEndsCannotMove) {
  const bool up[] = {false, true, true, true};
  const bool down[] = {true, true, true, false};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ProvidersPageModel::canMoveUp(i), up[i]) << i;
    EXPECT_EQ(ProvidersPageModel::canMoveDown(i, 4), down[i]) << i;
  }
  EXPECT_FALSE(ProvidersPageModel::canMoveUp(0));
  EXPECT_FALSE(ProvidersPageModel::canMoveDown(0, 1));
}

// The shared note says live limits are unavailable for Grok and Cursor, each with its own second
// sentence. Claude and Codex have no note, and the boolean is true for Claude alone.
TEST(ProvidersPageRowText, EachProviderNamesItsFilesOnThisSystem) {
  using ProvidersPageModel::RowText;
  const QString noLive = "Live limits are not available in 1.0.";
  const std::pair<ProviderID, RowText> cases[] = {
      {claude,
       {"Claude", "Reads: ~/.claude/projects and ~/.claude/.credentials.json", std::nullopt, true, "Move Claude up",
        "Move Claude down"}},
      {codex,
       {"Codex", "Reads: ~/.codex/sessions, ~/.codex/archived_sessions and ~/.codex/auth.json", std::nullopt, false,
        "Move Codex up", "Move Codex down"}},
      {grok,
       {"Grok", "Reads: ~/.grok/sessions", noLive + " Local token usage is shown.", false, "Move Grok up",
        "Move Grok down"}},
      {cursor,
       {"Cursor", "Reads: ~/.config/Cursor/User/globalStorage/state.vscdb (detection only)",
        noLive + " Cursor shows no usage data yet, only that it is installed.", false, "Move Cursor up",
        "Move Cursor down"}},
  };
  for (const auto& [provider, expected] : cases) EXPECT_EQ(ProvidersPageModel::rowText(provider), expected);
}

// The two flags of the reread state swap between idle and busy, and the busy texts end with an
// ellipsis character.
TEST(ProvidersPageRowText, PresenceAndRereadStates) {
  using namespace ProvidersPageModel;
  EXPECT_EQ(presenceMark(true), (PresenceMark{"\u2713 Found", true}));
  EXPECT_EQ(presenceMark(false), (PresenceMark{"Not found", false}));
  EXPECT_EQ(rereadState(ProviderID::claude, false),
            (RereadState{"Re-read history", "Re-read Claude history", true, false}));
  EXPECT_EQ(rereadState(ProviderID::codex, true),
            (RereadState{"Re-reading\u2026", "Re-reading Codex history\u2026", false, true}));
  EXPECT_EQ(sectionHeader(), "Providers");
  EXPECT_EQ(sectionFooter(), "The order here is the order in the popover.");
  EXPECT_EQ(moveUpHelp(), "Move up");
  EXPECT_EQ(moveDownHelp(), "Move down");
  EXPECT_EQ(liveLimitsTitle(), "Live limits");
  EXPECT_EQ(liveLimitsSubtitle(),
            "Reads Claude Code's login from ~/.claude/.credentials.json to fetch your session and weekly limits.");
  EXPECT_EQ(privacyNote(), "Tokvane only sends each login to its own provider. Nothing else leaves your computer.");
  EXPECT_EQ(privacySymbol(), "lock.shield");
}

// No page in this list has content, and the general page's id must equal the kit's own.
TEST(SettingsPageList, GeneralProvidersThenMachinesAsRecords) {
  const auto pages = settingsPages();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].id, "general");
  EXPECT_EQ(pages[0].id, vuro::SettingsPage::generalID);
  EXPECT_EQ(pages[0].title, "General");
  EXPECT_EQ(pages[0].symbol, "gearshape.fill");
  EXPECT_EQ(pages[0].tint, QColor(142, 142, 147));
  EXPECT_EQ(pages[0].keywords, (QStringList{"login", "menu bar", "threshold", "warning", "critical", "tint", "reset"}));
  EXPECT_EQ(pages[1].id, "providers");
  EXPECT_EQ(pages[1].title, "Providers");
  EXPECT_EQ(pages[1].symbol, "square.stack.3d.up.fill");
  EXPECT_EQ(pages[1].tint, QColor(255, 149, 0));
  EXPECT_EQ(pages[1].keywords,
            (QStringList{"claude", "codex", "grok", "cursor", "reorder", "history", "live limits", "privacy"}));
  EXPECT_EQ(pages[2].id, "machines");
  EXPECT_EQ(pages[2].title, "Machines");
  EXPECT_EQ(pages[2].keywords, (QStringList{"sync", "syncthing", "share", "folder", "server", "all machines"}));
  for (const auto& page : pages) EXPECT_FALSE(page.content) << page.id.toStdString();
}

// Every query finds exactly one page through its keywords, and "Live Limits" finding "live limits"
// shows that the match ignores case.
TEST(SettingsPageList, TheSidebarSearchFindsEachPageByItsWords) {
  const auto pages = settingsPages();
  const std::pair<const char*, const char*> cases[] = {
      {"threshold", "general"}, {"tint", "general"},          {"login", "general"},      {"privacy", "providers"},
      {"reorder", "providers"}, {"Live Limits", "providers"}, {"syncthing", "machines"}, {"server", "machines"},
  };
  for (const auto& [query, id] : cases) {
    const auto found = vuro::PageAssembly::filter(pages, query);
    ASSERT_EQ(found.size(), 1u) << query;
    EXPECT_EQ(found[0].id, id) << query;
  }
}

// Only the shape of the links is pinned: an https site, a changelog on the same host, and a mailto
// support address.
TEST(SettingsAppInfo, TheProgramsIdentityAndLinks) {
  const vuro::SettingsAppInfo info = appInfo();
  EXPECT_EQ(info.id, "tokvane");
  EXPECT_EQ(info.name, "Tokvane");
  EXPECT_EQ(info.tagline, "Your AI coding usage, at a glance.");
  EXPECT_TRUE(info.website.isValid());
  EXPECT_EQ(info.website.scheme(), "https");
  EXPECT_EQ(info.website.host(), "tokvane.app");
  EXPECT_EQ(info.changelog.host(), info.website.host());
  EXPECT_TRUE(info.changelog.path().endsWith("/changelog"));
  EXPECT_EQ(info.support.scheme(), "mailto");
  EXPECT_EQ(info.support.path(), "support@tokvane.app");
}

}  // namespace
}  // namespace tokvane
