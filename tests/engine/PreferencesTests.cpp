/*
 * Checks how Preferences reads, corrects, writes and announces each user setting over a
 * user-defaults store, mostly the in-memory one and in two tests the JSON settings file. A Fixture
 * seeds the store first, then builds Preferences over it and subscribes at once, so `told` records
 * only the notifications sent after construction. The tests pin down several rules: reading never
 * writes, and a bad stored value is corrected in memory only. Every setter writes, but only a real
 * change is announced. The thresholds keep their minimums and their gap before any observer hears
 * of a change. Values survive a reopen of the settings file.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "TokvaneEngine/Settings/Preferences.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Property = Preferences::Property;
using Texts = std::vector<std::string>;
using Windows = std::map<std::string, std::string>;

// Short names for the four providers; claude, codex, grok, cursor is also the default order the
// tests expect.
constexpr ProviderID claude = ProviderID::claude;
constexpr ProviderID codex = ProviderID::codex;
constexpr ProviderID grok = ProviderID::grok;
constexpr ProviderID cursor = ProviderID::cursor;

// Preferences over an in-memory store, with the properties observers heard of.
struct Fixture {
  // Seeded values go into the store before Preferences exists, so construction reads them; these
  // sets count in defaults.writes(), which is why later checks compare writes with the number of
  // seeded keys.
  explicit Fixture(const std::map<std::string, DefaultsValue>& stored = {}) {
    for (const auto& [key, value] : stored) defaults.set(key, value);
    // defaults is declared before preferences, so it is destroyed after it and outlives the
    // Preferences built over it.
    preferences = std::make_unique<Preferences>(defaults);
    // The subscription is kept as a member because an observer stops hearing once its subscription
    // is released, as the observer test shows.
    subscription = preferences->observe([this](Property property) { told.push_back(property); });
  }
  Preferences& operator*() { return *preferences; }
  Preferences* operator->() { return preferences.get(); }
  // Reads the raw stored value, bypassing the corrections Preferences applies, so tests can see
  // what was really written.
  std::optional<DefaultsValue> stored(const std::string& key) const { return defaults.object(key); }

  InMemoryUserDefaults defaults;
  std::unique_ptr<Preferences> preferences;
  std::shared_ptr<Subscription> subscription;
  // Properties announced to the fixture's observer, in the order they were announced.
  std::vector<Property> told;
};

// A fresh store yields the documented defaults, and reading every property performs no write.
TEST(Preferences, AFirstLaunchReadsTheDefaultsAndWritesNothing) {
  Fixture f;
  EXPECT_FALSE(f->showDockIcon());
  EXPECT_FALSE(f->hasCompletedOnboarding());
  EXPECT_EQ(f->menuBarStyle(), MenuBarStyle::provider);
  EXPECT_EQ(f->pinnedProvider(), claude);
  EXPECT_TRUE(f->showResetTime());
  EXPECT_THAT(f->menuBarWindows(), IsEmpty());
  EXPECT_DOUBLE_EQ(f->warningThreshold(), 0.25);
  EXPECT_DOUBLE_EQ(f->criticalThreshold(), 0.1);
  EXPECT_TRUE(f->tintEnabled());
  EXPECT_THAT(f->providerOrder(), ElementsAre(claude, codex, grok, cursor));
  EXPECT_THAT(f->disabledProviders(), IsEmpty());
  EXPECT_TRUE(f->claudeLiveLimits());
  EXPECT_EQ(f->summaryUnit(), SummaryUnit::cost);
  EXPECT_EQ(f->popoverTab(), PopoverTab::usage);
  // Nothing is shared with other machines until the user turns it on.
  EXPECT_FALSE(f->shareUsage());
  EXPECT_EQ(f->shareFolder(), "");
  EXPECT_EQ(f->machineName(), "");
  EXPECT_EQ(f->machineScope(), MachineScope::all);
  EXPECT_THAT(f->enabledProviders(), ElementsAre(claude, codex, grok, cursor));
  // Zero writes means that no getter wrote, including the getters whose value needed no
  // correction.
  EXPECT_EQ(f.defaults.writes(), 0);
  // The registered defaults answer from memory.
  ASSERT_TRUE(f.stored("showResetTime"));
  EXPECT_EQ(std::get<bool>(*f.stored("showResetTime")), true);
  EXPECT_EQ(std::get<double>(*f.stored("warningThreshold")), 0.25);
  EXPECT_FALSE(f.stored("menuBarStyle"));
}

// One read case: a label for the trace, the values seeded into the store, and the check run
// against the Preferences built over them.
struct ReadCase {
  const char* name;
  std::map<std::string, DefaultsValue> stored;
  std::function<void(const Preferences&)> check;
};

TEST(Preferences, StoredValuesAreReadAndCorrectedInMemoryOnly) {
  // Worked order case: grok, gemini, grok, claude loses the unknown gemini and the repeated grok,
  // and the missing codex and cursor are appended in default order, giving grok, claude, codex,
  // cursor.
  const std::vector<ReadCase> cases = {
      {"order: unknown names and repeats dropped, missing providers appended",
       {{"providerOrder", Texts{"grok", "gemini", "grok", "claude"}}},
       [](const Preferences& p) { EXPECT_THAT(p.providerOrder(), ElementsAre(grok, claude, codex, cursor)); }},
      {"order: an empty array is the default order",
       {{"providerOrder", Texts{}}},
       [](const Preferences& p) { EXPECT_THAT(p.providerOrder(), ElementsAre(claude, codex, grok, cursor)); }},
      {"order: a value that is not an array of texts counts as missing",
       {{"providerOrder", std::string("grok")}},
       [](const Preferences& p) { EXPECT_THAT(p.providerOrder(), ElementsAre(claude, codex, grok, cursor)); }},
      {"disabled: unknown names dropped",
       {{"disabledProviders", Texts{"cursor", "gemini"}}},
       [](const Preferences& p) { EXPECT_THAT(p.disabledProviders(), ElementsAre(cursor)); }},
      {"disabled: a value that is not an array of texts counts as missing",
       {{"disabledProviders", std::string("cursor")}},
       [](const Preferences& p) { EXPECT_THAT(p.disabledProviders(), IsEmpty()); }},
      {"thresholds below their minimums",
       {{"warningThreshold", 0.05}, {"criticalThreshold", 0.3}},
       [](const Preferences& p) {
         // A warning of 0.05 rises to its minimum 0.1; the critical of 0.3 is then bounded by 0.1
         // - 0.05, which is also the critical minimum 0.05.
         EXPECT_DOUBLE_EQ(p.warningThreshold(), 0.1);
         EXPECT_DOUBLE_EQ(p.criticalThreshold(), 0.05);
       }},
      {"critical above the corrected warning minus the gap",
       {{"warningThreshold", 0.5}, {"criticalThreshold", 0.5}},
       [](const Preferences& p) {
         EXPECT_DOUBLE_EQ(p.warningThreshold(), 0.5);
         // Compared exactly, so the bound must come out bit for bit as the double 0.5 - 0.05 and
         // not from some other arithmetic.
         EXPECT_EQ(p.criticalThreshold(), 0.5 - 0.05);
       }},
      {"thresholds that are not numeric read as 0",
       {{"warningThreshold", std::string("high")}, {"criticalThreshold", Texts{"x"}}},
       [](const Preferences& p) {
         // A text or an array stands for 0, which the clamps raise to 0.1 for the warning and 0.05
         // for the critical.
         EXPECT_DOUBLE_EQ(p.warningThreshold(), 0.1);
         EXPECT_DOUBLE_EQ(p.criticalThreshold(), 0.05);
       }},
      {"thresholds that are not finite read as 0",
       {{"warningThreshold", std::numeric_limits<double>::infinity()},
        {"criticalThreshold", std::numeric_limits<double>::quiet_NaN()}},
       [](const Preferences& p) {
         // Infinity and NaN are treated like the non-numeric values: read as 0, then raised to the
         // two minimums.
         EXPECT_DOUBLE_EQ(p.warningThreshold(), 0.1);
         EXPECT_DOUBLE_EQ(p.criticalThreshold(), 0.05);
       }},
      {"thresholds in range are kept",
       {{"warningThreshold", 0.4}, {"criticalThreshold", 0.2}},
       [](const Preferences& p) {
         EXPECT_DOUBLE_EQ(p.warningThreshold(), 0.4);
         EXPECT_DOUBLE_EQ(p.criticalThreshold(), 0.2);
       }},
      {"style: exactly \"icon\"",
       {{"menuBarStyle", std::string("icon")}},
       [](const Preferences& p) { EXPECT_EQ(p.menuBarStyle(), MenuBarStyle::icon); }},
      {"style: another letter case is the fallback",
       {{"menuBarStyle", std::string("Icon")}},
       [](const Preferences& p) { EXPECT_EQ(p.menuBarStyle(), MenuBarStyle::provider); }},
      {"pinned: a raw value",
       {{"pinnedProvider", std::string("grok")}},
       [](const Preferences& p) { EXPECT_EQ(p.pinnedProvider(), grok); }},
      {"pinned: a text naming no provider",
       {{"pinnedProvider", std::string("Codex")}},
       [](const Preferences& p) { EXPECT_EQ(p.pinnedProvider(), claude); }},
      {"pinned: not a text",
       {{"pinnedProvider", true}},
       [](const Preferences& p) { EXPECT_EQ(p.pinnedProvider(), claude); }},
      {"windows: a dictionary of texts",
       {{"menuBarWindows", Windows{{"claude", "weekly"}, {"codex", "primary"}}}},
       [](const Preferences& p) {
         // Windows are keyed by the provider's raw name; a provider with no entry gives nullopt,
         // not an empty text.
         EXPECT_EQ(p.menuBarWindow(claude), "weekly");
         EXPECT_EQ(p.menuBarWindow(codex), "primary");
         EXPECT_EQ(p.menuBarWindow(grok), std::nullopt);
       }},
      {"windows: not a dictionary",
       {{"menuBarWindows", Texts{"weekly"}}},
       [](const Preferences& p) { EXPECT_THAT(p.menuBarWindows(), IsEmpty()); }},
      {"unit and tab",
       {{"summaryUnit", std::string("tokens")}, {"popoverTab", std::string("models")}},
       [](const Preferences& p) {
         EXPECT_EQ(p.summaryUnit(), SummaryUnit::tokens);
         EXPECT_EQ(p.popoverTab(), PopoverTab::models);
       }},
      {"unit and tab: unknown texts",
       {{"summaryUnit", std::string("Tokens")}, {"popoverTab", std::string("Stats")}},
       [](const Preferences& p) {
         EXPECT_EQ(p.summaryUnit(), SummaryUnit::cost);
         EXPECT_EQ(p.popoverTab(), PopoverTab::usage);
       }},
      {"tab: stats",
       {{"popoverTab", std::string("stats")}},
       [](const Preferences& p) { EXPECT_EQ(p.popoverTab(), PopoverTab::stats); }},
      {"sharing with other machines as stored",
       {{"shareUsage", true},
        {"shareFolder", std::string("/srv/sync")},
        {"machineName", std::string("build box")},
        {"machineScope", std::string("this")}},
       [](const Preferences& p) {
         EXPECT_TRUE(p.shareUsage());
         EXPECT_EQ(p.shareFolder(), "/srv/sync");
         EXPECT_EQ(p.machineName(), "build box");
         EXPECT_EQ(p.machineScope(), MachineScope::thisMachine);
       }},
      {"sharing: values of the wrong kind are their defaults",
       {{"shareUsage", Texts{"on"}},
        {"shareFolder", 7.0},
        {"machineName", Texts{"laptop"}},
        {"machineScope", std::string("This")}},
       [](const Preferences& p) {
         EXPECT_FALSE(p.shareUsage());
         EXPECT_EQ(p.shareFolder(), "");
         EXPECT_EQ(p.machineName(), "");
         EXPECT_EQ(p.machineScope(), MachineScope::all);
       }},
      {"booleans as stored, over their registered defaults",
       {{"showDockIcon", true},
        {"hasCompletedOnboarding", true},
        {"showResetTime", false},
        {"tintEnabled", false},
        {"claudeLiveLimits", false}},
       [](const Preferences& p) {
         EXPECT_TRUE(p.showDockIcon());
         EXPECT_TRUE(p.hasCompletedOnboarding());
         EXPECT_FALSE(p.showResetTime());
         EXPECT_FALSE(p.tintEnabled());
         EXPECT_FALSE(p.claudeLiveLimits());
       }},
  };
  // Each case gets a fresh store and Preferences, so no correction leaks into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.stored);
    c.check(*f);
    // Corrections stay in memory: the stored values are left as they were.
    EXPECT_EQ(f.defaults.writes(), static_cast<int>(c.stored.size()));
    for (const auto& [key, value] : c.stored) {
      const auto stored = f.stored(key);
      ASSERT_TRUE(stored);
      // NaN never compares equal to itself, so the stored NaN cannot be checked this way and is
      // skipped.
      if (std::holds_alternative<double>(value) && std::isnan(std::get<double>(value))) continue;
      EXPECT_EQ(*stored, value) << key;
    }
  }
}

// One non-text entry makes the whole dictionary read as empty, not just that entry dropped, and
// the file keeps the bad entry because nothing is written back.
TEST(Preferences, MenuBarWindowsWithANonTextValueReadAsEmpty) {
  testing::TempDir dir;
  const auto file = dir / "defaults.json";
  testing::writeFile(file, R"({"menuBarWindows": {"claude": "weekly", "codex": 7}})");
  JSONFileUserDefaults defaults(file);
  Preferences preferences(defaults);
  EXPECT_THAT(preferences.menuBarWindows(), IsEmpty());
  // The raw JSON text still holds the numeric entry, which shows the file was left as it was.
  EXPECT_NE(testing::readFile(file).find("\"codex\": 7"), std::string::npos);
}

// warning and critical are the expected values in memory afterwards, the written fields the
// expected stored values, and told the expected announcements in order.
struct ThresholdCase {
  const char* name;
  std::map<std::string, DefaultsValue> stored;
  std::function<void(Preferences&)> act;
  double warning;
  double critical;
  std::optional<double> writtenWarning;   // none: not written
  std::optional<double> writtenCritical;  // none: not written
  std::vector<Property> told;
};

TEST(Preferences, ThresholdsKeepTheirOrderAndGap) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Worked cases: lowering the warning from 0.5 to 0.2 pulls the critical from 0.4 down to 0.15. A
  // warning exactly 0.05 above the critical, or a critical already at the bound, is not rewritten.
  // A warning of 0 or -3 becomes 0.1. A critical of 0.5 is bounded by 0.25 - 0.05 = 0.2, and one
  // of 0.01 becomes 0.05. An excess of 5e-10 over the 0.2 bound is accepted and written as given.
  // NaN and infinities are ignored with no write and no announcement.
  const std::vector<ThresholdCase> cases = {
      {"lowering the warning pulls the critical down",
       {{"warningThreshold", 0.5}, {"criticalThreshold", 0.4}},
       [](Preferences& p) { p.setWarningThreshold(0.2); },
       0.2,
       0.2 - 0.05,
       0.2,
       0.2 - 0.05,
       {Property::warningThreshold, Property::criticalThreshold}},
      {"raising the warning leaves the critical alone",
       {},
       [](Preferences& p) { p.setWarningThreshold(0.4); },
       0.4,
       0.1,
       0.4,
       std::nullopt,
       {Property::warningThreshold}},
      {"a warning exactly the gap above the critical moves nothing else",
       {{"criticalThreshold", 0.15}},
       [](Preferences& p) { p.setWarningThreshold(0.2); },
       0.2,
       0.15,
       0.2,
       std::nullopt,
       {Property::warningThreshold}},
      {"a warning below the minimum becomes the minimum and pulls the critical along",
       {{"criticalThreshold", 0.15}},
       [](Preferences& p) { p.setWarningThreshold(0.0); },
       0.1,
       0.05,
       0.1,
       0.05,
       {Property::warningThreshold, Property::criticalThreshold}},
      {"a negative warning becomes the minimum",
       {{"criticalThreshold", 0.05}},
       [](Preferences& p) { p.setWarningThreshold(-3); },
       0.1,
       0.05,
       0.1,
       std::nullopt,
       {Property::warningThreshold}},
      {"a critical above the warning minus the gap is bounded",
       {},
       [](Preferences& p) { p.setCriticalThreshold(0.5); },
       0.25,
       0.25 - 0.05,
       std::nullopt,
       0.25 - 0.05,
       {Property::criticalThreshold}},
      {"a critical below the minimum becomes the minimum",
       {},
       [](Preferences& p) { p.setCriticalThreshold(0.01); },
       0.25,
       0.05,
       std::nullopt,
       0.05,
       {Property::criticalThreshold}},
      {"a critical within the tolerance of its bound is kept as given",
       {},
       [](Preferences& p) { p.setCriticalThreshold(0.2 + 5e-10); },
       0.25,
       0.2 + 5e-10,
       std::nullopt,
       0.2 + 5e-10,
       {Property::criticalThreshold}},
      {"a warning that is not a number is ignored",
       {{"warningThreshold", 0.5}, {"criticalThreshold", 0.4}},
       [nan](Preferences& p) { p.setWarningThreshold(nan); },
       0.5,
       0.4,
       std::nullopt,
       std::nullopt,
       {}},
      {"an infinite warning is ignored",
       {},
       [inf](Preferences& p) {
         // Both signs of infinity are refused, so neither the values nor the write count change.
         p.setWarningThreshold(inf);
         p.setWarningThreshold(-inf);
       },
       0.25,
       0.1,
       std::nullopt,
       std::nullopt,
       {}},
      {"a critical that is not finite is ignored",
       {},
       [nan, inf](Preferences& p) {
         // Each of the three non-finite values is dropped without a write or an announcement.
         p.setCriticalThreshold(nan);
         p.setCriticalThreshold(inf);
         p.setCriticalThreshold(-inf);
       },
       0.25,
       0.1,
       std::nullopt,
       std::nullopt,
       {}},
  };
  // A fresh store per case keeps one case's written thresholds out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InMemoryUserDefaults defaults;
    for (const auto& [key, value] : c.stored) defaults.set(key, value);
    Preferences p(defaults);
    std::vector<Property> told;
    // The observer checks the rules at the moment of each announcement, so a lowered warning must
    // already have pulled the critical down before the warning is announced; the 1e-9 slack admits
    // the case just above the bound.
    auto subscription = p.observe([&](Property property) {
      told.push_back(property);
      // Whoever hears of a change sees both thresholds already consistent.
      EXPECT_GE(p.warningThreshold(), Preferences::minimumWarning);
      EXPECT_GE(p.criticalThreshold(), Preferences::minimumCritical);
      EXPECT_LE(p.criticalThreshold(), p.warningThreshold() - Preferences::thresholdGap + 1e-9);
    });
    // Counting from here leaves the seeding writes out of the comparison below.
    const int writesBefore = defaults.writes();
    c.act(p);
    // Exact comparisons against expressions like 0.2 - 0.05 require the same double arithmetic
    // inside Preferences.
    EXPECT_EQ(p.warningThreshold(), c.warning);
    EXPECT_EQ(p.criticalThreshold(), c.critical);
    // When both change, the warning is announced before the critical.
    EXPECT_EQ(told, c.told);

    // Reads the raw stored number; std::get<double> assumes a number was stored there.
    auto storedNumber = [&](const char* key) -> std::optional<double> {
      const auto value = defaults.object(key);
      return value ? std::optional<double>(std::get<double>(*value)) : std::nullopt;
    };
    // The value expected in the store when a threshold was not written: the seeded one, or else
    // the registered default.
    const auto before = [&](const char* key) -> std::optional<double> {
      if (auto it = c.stored.find(key); it != c.stored.end()) return std::get<double>(it->second);
      return key == std::string("warningThreshold") ? 0.25 : 0.1;  // the registered defaults
    };
    EXPECT_EQ(storedNumber("warningThreshold"), c.writtenWarning ? c.writtenWarning : before("warningThreshold"));
    EXPECT_EQ(storedNumber("criticalThreshold"), c.writtenCritical ? c.writtenCritical : before("criticalThreshold"));
    // Exactly one write per threshold that was expected to be written, and none for the others.
    EXPECT_EQ(defaults.writes() - writesBefore, (c.writtenWarning ? 1 : 0) + (c.writtenCritical ? 1 : 0));
  }
}

// One property, set once to its current value and once to another.
struct SetCase {
  // The property that should be announced by the change.
  Property property;
  const char* key;
  std::function<void(Preferences&)> setSame;
  std::function<void(Preferences&)> setOther;
  DefaultsValue written;  // what the second set stores
};

// Setting a property to its current value still writes once but announces nothing; setting another
// value writes and announces; setting that value again writes a third time and announces nothing.
TEST(Preferences, EverySetIsWrittenButOnlyRealChangesAreTold) {
  // Enum values are written as raw texts, for example MenuBarStyle::icon as "icon" and
  // MachineScope::thisMachine as "this", and provider lists as raw names.
  const std::vector<SetCase> cases = {
      {Property::showDockIcon, "showDockIcon", [](Preferences& p) { p.setShowDockIcon(false); },
       [](Preferences& p) { p.setShowDockIcon(true); }, true},
      {Property::hasCompletedOnboarding, "hasCompletedOnboarding",
       [](Preferences& p) { p.setHasCompletedOnboarding(false); },
       [](Preferences& p) { p.setHasCompletedOnboarding(true); }, true},
      {Property::menuBarStyle, "menuBarStyle", [](Preferences& p) { p.setMenuBarStyle(MenuBarStyle::provider); },
       [](Preferences& p) { p.setMenuBarStyle(MenuBarStyle::icon); }, std::string("icon")},
      {Property::pinnedProvider, "pinnedProvider", [](Preferences& p) { p.setPinnedProvider(claude); },
       [](Preferences& p) { p.setPinnedProvider(cursor); }, std::string("cursor")},
      {Property::showResetTime, "showResetTime", [](Preferences& p) { p.setShowResetTime(true); },
       [](Preferences& p) { p.setShowResetTime(false); }, false},
      {Property::menuBarWindows, "menuBarWindows", [](Preferences& p) { p.setMenuBarWindows({}); },
       [](Preferences& p) {
         p.setMenuBarWindows({{"codex", "secondary"}});
       },
       Windows{{"codex", "secondary"}}},
      {Property::warningThreshold, "warningThreshold", [](Preferences& p) { p.setWarningThreshold(0.25); },
       [](Preferences& p) { p.setWarningThreshold(0.3); }, 0.3},
      {Property::criticalThreshold, "criticalThreshold", [](Preferences& p) { p.setCriticalThreshold(0.1); },
       [](Preferences& p) { p.setCriticalThreshold(0.15); }, 0.15},
      {Property::tintEnabled, "tintEnabled", [](Preferences& p) { p.setTintEnabled(true); },
       [](Preferences& p) { p.setTintEnabled(false); }, false},
      {Property::providerOrder, "providerOrder",
       [](Preferences& p) {
         // Re-setting the default order is no change, so it is written but not announced.
         p.setProviderOrder({claude, codex, grok, cursor});
       },
       [](Preferences& p) {
         p.setProviderOrder({cursor, grok, codex, claude});
       },
       Texts{"cursor", "grok", "codex", "claude"}},
      {Property::disabledProviders, "disabledProviders", [](Preferences& p) { p.setDisabledProviders({}); },
       [](Preferences& p) {
         // Given out of order, the disabled providers are written sorted by raw name.
         p.setDisabledProviders({grok, claude, cursor, codex});
       },
       Texts{"claude", "codex", "cursor", "grok"}},
      {Property::claudeLiveLimits, "claudeLiveLimits", [](Preferences& p) { p.setClaudeLiveLimits(true); },
       [](Preferences& p) { p.setClaudeLiveLimits(false); }, false},
      {Property::summaryUnit, "summaryUnit", [](Preferences& p) { p.setSummaryUnit(SummaryUnit::cost); },
       [](Preferences& p) { p.setSummaryUnit(SummaryUnit::tokens); }, std::string("tokens")},
      {Property::popoverTab, "popoverTab", [](Preferences& p) { p.setPopoverTab(PopoverTab::usage); },
       [](Preferences& p) { p.setPopoverTab(PopoverTab::stats); }, std::string("stats")},
      {Property::shareUsage, "shareUsage", [](Preferences& p) { p.setShareUsage(false); },
       [](Preferences& p) { p.setShareUsage(true); }, true},
      {Property::shareFolder, "shareFolder", [](Preferences& p) { p.setShareFolder(""); },
       [](Preferences& p) { p.setShareFolder("/home/a/Sync"); }, std::string("/home/a/Sync")},
      {Property::machineName, "machineName", [](Preferences& p) { p.setMachineName(""); },
       [](Preferences& p) { p.setMachineName("desk"); }, std::string("desk")},
      {Property::machineScope, "machineScope", [](Preferences& p) { p.setMachineScope(MachineScope::all); },
       [](Preferences& p) { p.setMachineScope(MachineScope::thisMachine); }, std::string("this")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    Fixture f;
    c.setSame(*f);
    // The fixture starts with no writes, so one write shows that setting the unchanged value still
    // stored it.
    EXPECT_EQ(f.defaults.writes(), 1);
    EXPECT_THAT(f.told, IsEmpty());
    ASSERT_TRUE(f.stored(c.key));

    c.setOther(*f);
    EXPECT_EQ(f.defaults.writes(), 2);
    // Exactly one announcement, naming this case's property.
    EXPECT_THAT(f.told, ElementsAre(c.property));
    EXPECT_EQ(*f.stored(c.key), c.written);

    // The new value set again: written again, told nothing.
    c.setOther(*f);
    EXPECT_EQ(f.defaults.writes(), 3);
    // The repeat was written but added nothing to told.
    EXPECT_EQ(f.told.size(), 1u);
  }
}

// The stored cursor and gemini read as just cursor; adding codex writes codex and cursor, so the
// unknown name is not carried into the new write.
TEST(Preferences, DisabledProvidersAreWrittenAsSortedRawValues) {
  Fixture f({{"disabledProviders", Texts{"cursor", "gemini"}}});
  auto disabled = f->disabledProviders();
  disabled.insert(codex);
  f->setDisabledProviders(disabled);
  EXPECT_EQ(std::get<Texts>(*f.stored("disabledProviders")), (Texts{"codex", "cursor"}));
}

// Another program changed the sharing keys in the file: they are read
// again without a write, and each real change is told once all three are
// read, so an observer never sees a half-changed setting.
TEST(Preferences, TheSharingSettingsReadAgainTellEachChangeWithoutWriting) {
  // One case: values placed straight in the store, and the properties expected to be announced for
  // them, in order.
  struct Case {
    std::string name;
    std::map<std::string, DefaultsValue> changed;
    std::vector<Property> told;
  };
  // The starting sharing setting; machineScope is left unstored and is not part of the reread
  // checked here.
  const std::map<std::string, DefaultsValue> before = {
      {"shareUsage", false}, {"shareFolder", std::string("/a")}, {"machineName", std::string("desk")}};
  // The second case changes two keys and expects shareUsage, then shareFolder; the third changes
  // only the name.
  const Case cases[] = {
      {"nothing changed", before, {}},
      {"on into another folder",
       {{"shareUsage", true}, {"shareFolder", std::string("/b")}, {"machineName", std::string("desk")}},
       {Property::shareUsage, Property::shareFolder}},
      {"a new name",
       {{"shareUsage", false}, {"shareFolder", std::string("/a")}, {"machineName", std::string("lab")}},
       {Property::machineName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(before);
    std::vector<std::string> seen;
    // Records the whole sharing setting at each announcement; if the lines all match, every key
    // had been read before the first announcement.
    const auto watcher = f->observe([&](Property) {
      seen.push_back(std::string(f->shareUsage() ? "on " : "off ") + f->shareFolder() + " " + f->machineName());
    });
    // Written straight into the store, as another program editing the file would, so Preferences
    // learns of them only by rereading.
    for (const auto& [key, value] : c.changed) f.defaults.set(key, value);
    const int writes = f.defaults.writes();
    f->rereadSharing();
    // Rereading writes nothing back.
    EXPECT_EQ(f.defaults.writes(), writes);
    EXPECT_EQ(f.told, c.told);
    EXPECT_EQ(f->shareUsage(), std::get<bool>(c.changed.at("shareUsage")));
    EXPECT_EQ(f->shareFolder(), std::get<std::string>(c.changed.at("shareFolder")));
    EXPECT_EQ(f->machineName(), std::get<std::string>(c.changed.at("machineName")));
    // Every observer saw the whole new setting.
    for (const auto& line : seen) EXPECT_EQ(line, seen.front());
  }
}

// A set order is cleaned like a stored one: the repeated grok and the unknown value 9 are dropped,
// codex and cursor are appended, and the cleaned list is what gets written.
TEST(Preferences, ASetProviderOrderIsCleanedLikeAStoredOne) {
  Fixture f;
  f->setProviderOrder({grok, grok, static_cast<ProviderID>(9), claude});
  EXPECT_THAT(f->providerOrder(), ElementsAre(grok, claude, codex, cursor));
  EXPECT_EQ(std::get<Texts>(*f.stored("providerOrder")), (Texts{"grok", "claude", "codex", "cursor"}));
  EXPECT_THAT(f.told, ElementsAre(Property::providerOrder));

  // A list that cleans to the current order is no change.
  f->setProviderOrder({grok, claude, grok});
  EXPECT_EQ(f.told.size(), 1u);
  EXPECT_EQ(f.defaults.writes(), 2);

  // An empty list cleans to the default order.
  f->setProviderOrder({});
  EXPECT_THAT(f->providerOrder(), ElementsAre(claude, codex, grok, cursor));
}

// Enabled providers follow the order with the disabled ones removed: codex, claude, grok, cursor
// minus grok gives codex, claude, cursor.
TEST(Preferences, EnabledProvidersFollowTheOrderWithoutTheDisabled) {
  Fixture f;
  f->setProviderOrder({codex, claude, grok, cursor});
  f->setDisabledProviders({grok});
  EXPECT_THAT(f->enabledProviders(), ElementsAre(codex, claude, cursor));
  f->setDisabledProviders({claude, codex, grok, cursor});
  // With every provider disabled the enabled list is empty.
  EXPECT_THAT(f->enabledProviders(), IsEmpty());
}

// setMenuBarWindow takes the window first and the provider second; nullopt removes that provider's
// entry.
TEST(Preferences, OneMenuBarWindowIsSetOrRemovedAndAlwaysTold) {
  Fixture f({{"menuBarWindows", Windows{{"codex", "primary"}}}});
  // The seeded codex entry stays when claude's is added, so the whole dictionary is rewritten with
  // both.
  f->setMenuBarWindow("weekly", claude);
  EXPECT_EQ(f->menuBarWindow(claude), "weekly");
  EXPECT_EQ(std::get<Windows>(*f.stored("menuBarWindows")), (Windows{{"claude", "weekly"}, {"codex", "primary"}}));

  // A change made in place tells observers every time, even when it was
  // already so.
  f->setMenuBarWindow("weekly", claude);
  f->setMenuBarWindow(std::nullopt, codex);
  EXPECT_EQ(f->menuBarWindow(codex), std::nullopt);
  EXPECT_EQ(std::get<Windows>(*f.stored("menuBarWindows")), (Windows{{"claude", "weekly"}}));
  // Removing an entry grok never had still writes and announces.
  f->setMenuBarWindow(std::nullopt, grok);
  // The four in-place changes make four announcements, including the repeated set and the removal
  // that changed nothing.
  EXPECT_EQ(f.told, std::vector<Property>(4, Property::menuBarWindows));
  // One seeding write plus one write for each of the four single-window sets.
  EXPECT_EQ(f.defaults.writes(), 1 + 4);
}

// After the local subscription is reset only the fixture's observer hears the second change: one
// announcement for the local count, two for the fixture.
TEST(Preferences, ObserversStopHearingWhenTheirSubscriptionGoes) {
  Fixture f;
  int heard = 0;
  auto subscription = f->observe([&](Property) { ++heard; });
  f->setTintEnabled(false);
  subscription.reset();
  f->setTintEnabled(true);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(f.told.size(), 2u);
}

TEST(Preferences, ValuesPersistAcrossLaunchesInTheSettingsFile) {
  testing::TempDir dir;
  // The settings file lies in a subfolder of the temp dir that the test itself never makes.
  const auto file = dir / "app.tokvane" / "defaults.json";
  {
    // The first store and Preferences live only in this block, so everything is read back through
    // new ones.
    JSONFileUserDefaults defaults(file);
    Preferences p(defaults);
    p.setShowDockIcon(true);
    p.setHasCompletedOnboarding(true);
    p.setMenuBarStyle(MenuBarStyle::icon);
    p.setPinnedProvider(codex);
    p.setShowResetTime(false);
    p.setMenuBarWindow("weekly", claude);
    p.setWarningThreshold(0.4);
    p.setCriticalThreshold(0.2);
    p.setTintEnabled(false);
    // Only cursor and codex are given; claude and grok are appended in default order, as the
    // read-back below expects.
    p.setProviderOrder({cursor, codex});
    // Given as grok, claude and read back sorted as claude, grok.
    p.setDisabledProviders({grok, claude});
    p.setClaudeLiveLimits(false);
    p.setSummaryUnit(SummaryUnit::tokens);
    p.setPopoverTab(PopoverTab::models);
    p.setShareUsage(true);
    p.setShareFolder("/home/a/Sync");
    p.setMachineName("desk");
    p.setMachineScope(MachineScope::thisMachine);
  }
  JSONFileUserDefaults defaults(file);
  Preferences p(defaults);
  EXPECT_TRUE(p.showDockIcon());
  EXPECT_TRUE(p.hasCompletedOnboarding());
  EXPECT_EQ(p.menuBarStyle(), MenuBarStyle::icon);
  EXPECT_EQ(p.pinnedProvider(), codex);
  EXPECT_FALSE(p.showResetTime());
  EXPECT_EQ(p.menuBarWindows(), (Windows{{"claude", "weekly"}}));
  EXPECT_DOUBLE_EQ(p.warningThreshold(), 0.4);
  EXPECT_DOUBLE_EQ(p.criticalThreshold(), 0.2);
  EXPECT_FALSE(p.tintEnabled());
  EXPECT_THAT(p.providerOrder(), ElementsAre(cursor, codex, claude, grok));
  EXPECT_THAT(p.disabledProviders(), ElementsAre(claude, grok));
  EXPECT_FALSE(p.claudeLiveLimits());
  EXPECT_EQ(p.summaryUnit(), SummaryUnit::tokens);
  EXPECT_EQ(p.popoverTab(), PopoverTab::models);
  EXPECT_TRUE(p.shareUsage());
  EXPECT_EQ(p.shareFolder(), "/home/a/Sync");
  EXPECT_EQ(p.machineName(), "desk");
  EXPECT_EQ(p.machineScope(), MachineScope::thisMachine);

  // Checks the file's text form: a provider array is laid out one name per line with this
  // indentation.
  const auto text = testing::readFile(file);
  EXPECT_NE(text.find(R"("disabledProviders": [
    "claude",
    "grok"
  ])"),
            std::string::npos)
      << text;
}

// Each enum survives the trip through its raw text; raw texts differing in case, trailing space,
// wording or empty give nullopt.
TEST(PreferenceValues, RawValuesRoundTripExactly) {
  for (auto style : allMenuBarStyles) EXPECT_EQ(menuBarStyleFromRawValue(rawValue(style)), style);
  for (auto unit : allSummaryUnits) EXPECT_EQ(summaryUnitFromRawValue(rawValue(unit)), unit);
  for (auto tab : allPopoverTabs) EXPECT_EQ(popoverTabFromRawValue(rawValue(tab)), tab);
  for (auto scope : allMachineScopes) EXPECT_EQ(machineScopeFromRawValue(rawValue(scope)), scope);
  EXPECT_EQ(machineScopeFromRawValue("all machines"), std::nullopt);
  EXPECT_EQ(menuBarStyleFromRawValue("Icon"), std::nullopt);
  EXPECT_EQ(summaryUnitFromRawValue(""), std::nullopt);
  EXPECT_EQ(popoverTabFromRawValue("stats "), std::nullopt);
}

}  // namespace
}  // namespace tokvane
