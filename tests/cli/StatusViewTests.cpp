/*
 * Tests that the status a bar shows matches what the tray item shows, with the limits taken from a
 * snapshot that is written to and read back from a SnapshotStore in a temporary folder. The
 * helpers build limit windows against one fixed instant, and throughTheFile does the
 * write-and-read round trip that every test except the unreadable-snapshot one goes through.
 * StatusView::make turns the snapshot, settings, present tools and current time into a title and a
 * display class. StatusText::format then renders that view as plain, waybar, i3blocks or json
 * lines. Each table-driven test runs its cases under SCOPED_TRACE, so a failure names its case.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TokvaneCLI/Status/StatusText.hpp"
#include "TokvaneCLI/Status/StatusView.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Foundation/ISO8601.hpp"
#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Presentation/WidgetDisplay.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::cli {
namespace {

// One fixed instant for every test, so reset countdowns and snapshot ages come out exact. The
// parse result is dereferenced directly, so the literal must parse.
const Date now = *ISO8601::parse("2025-03-12T15:00:00Z");

// The reset falls at now + resetIn seconds, so the countdown shown equals resetIn. For example, 2
// * 3600 + 14 * 60 = 8040 seconds shows as "2h 14m".
LimitWindow window(std::string id, std::string label, double used, double resetIn,
                   LimitSource source = LimitSource::live()) {
  return LimitWindow(std::move(id), std::move(label), used, 18000, now + resetIn, source);
}

// The fetch time is set one minute before now, for every provider alike.
ProviderLimits limits(std::vector<LimitWindow> windows) {
  ProviderLimits limits;
  limits.windows = std::move(windows);
  limits.fetchedAt = now - 60;
  return limits;
}

// The snapshot the tray program writes from its model's limits, through
// the file and back.
std::optional<Snapshot> throughTheFile(const StatusTitle::Limits& limits, Date generatedAt,
                                       const std::vector<ProviderID>& order) {
  // The temporary folder lives only until the function returns, so the snapshot is read back while
  // it still exists and is returned by value.
  testing::TempDir folder;
  const SnapshotStore store(folder.path());
  // The usage summary is empty; only the limits, the provider order and generatedAt matter to
  // these tests.
  store.write(Snapshot::make(UsageSummary::empty(), limits, order, generatedAt, FixedOffsetCalendar()));
  return store.read();
}

// What `tokvane status` shows is what the tray item shows: the same title,
// made from the limits the snapshot carried.
TEST(StatusView, TheTitleIsTheTrayItemsForTheLimitsTheSnapshotCarries) {
  // Grok is in the order and among the enabled providers but gets no limits, which gives the "no
  // limit known" case.
  const std::vector<ProviderID> order = {ProviderID::claude, ProviderID::codex, ProviderID::grok};
  StatusTitle::Limits model;
  // The text shows what is left, not what is used: 0.42 used shows as 58%.
  model[ProviderID::claude] =
      limits({window("five_hour", "Session", 0.42, 2 * 3600 + 14 * 60), window("seven_day", "Weekly", 0.1, 5 * 86400)});
  // Codex's window is marked stale from an hour ago: 0.8 used leaves 20%, and 600 seconds shows as
  // "10m".
  model[ProviderID::codex] = limits({window("primary", "5h", 0.8, 600, LimitSource::stale(now - 3600))});
  StatusTitle::Settings settings;
  settings.enabledProviders = order;
  struct Case {
    const char* name;
    std::vector<ProviderID> present;
    ProviderID pinned;
    bool showResetTime;
    std::string text;
  };
  // Pinning a provider that is not present falls back to the other present one, codex. A present
  // provider with no limits shows "—".
  const Case cases[] = {
      {"pinned and present", {ProviderID::claude, ProviderID::codex}, ProviderID::claude, true, "58% · 2h 14m"},
      {"without the reset time", {ProviderID::claude, ProviderID::codex}, ProviderID::claude, false, "58%"},
      {"pinned elsewhere", {ProviderID::claude, ProviderID::codex}, ProviderID::codex, true, "20% · 10m"},
      {"pinned but absent", {ProviderID::codex}, ProviderID::claude, true, "20% · 10m"},
      {"no limit known", {ProviderID::grok}, ProviderID::grok, true, "—"},
  };
  // One snapshot, generated 30 seconds ago, is shared by all cases; only the settings and the
  // present tools change between them.
  const auto snapshot = throughTheFile(model, now - 30, order);
  ASSERT_TRUE(snapshot.has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.pinnedProvider = c.pinned;
    settings.showResetTime = c.showResetTime;
    const StatusView view = StatusView::make(snapshot, settings, c.present, now);
    // The expected title is built from the in-memory model, so the round trip through the file
    // must leave the title unchanged.
    EXPECT_EQ(view.title, StatusTitle::make(settings, model, c.present, now));
    EXPECT_EQ(view.text(), c.text);
  }
}

TEST(StatusView, TheClassFollowsTheTintAndTheDataAge) {
  const std::vector<ProviderID> present = {ProviderID::claude};
  StatusTitle::Settings settings;
  struct Case {
    const char* name;
    double used;
    LimitSource source;
    double age;  // of the snapshot, in seconds; negative: none
    bool tint;
    StatusView::Class expected;
  };
  // 0.75 used leaves 25%, which counts as low; 0.95 used is critical. With tint off the class
  // stays normal even at 5% left. An age of exactly staleAfter is still normal and one second more
  // is stale. Stale limit values or a missing snapshot also give stale.
  const Case cases[] = {
      {"plenty left", 0.5, LimitSource::live(), 60, true, StatusView::Class::normal},
      {"at the warning threshold", 0.75, LimitSource::live(), 60, true, StatusView::Class::low},
      {"below the critical one", 0.95, LimitSource::live(), 60, true, StatusView::Class::critical},
      {"tint off", 0.95, LimitSource::live(), 60, false, StatusView::Class::normal},
      {"half an hour old", 0.5, LimitSource::live(), WidgetDisplay::staleAfter, true, StatusView::Class::normal},
      {"older than that", 0.95, LimitSource::live(), WidgetDisplay::staleAfter + 1, true, StatusView::Class::stale},
      {"last known values", 0.95, LimitSource::stale(now - 600), 60, true, StatusView::Class::stale},
      {"no snapshot", 0.5, LimitSource::live(), -1, true, StatusView::Class::stale},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings.tintEnabled = c.tint;
    StatusTitle::Limits model;
    model[ProviderID::claude] = limits({window("five_hour", "Session", c.used, 3600, c.source)});
    // A negative age stands for no snapshot at all, passed as nullopt.
    const auto snapshot = c.age < 0 ? std::nullopt : throughTheFile(model, now - c.age, present);
    EXPECT_EQ(StatusView::make(snapshot, settings, present, now).shownClass, c.expected);
  }
}

TEST(StatusText, EachReadersForm) {
  StatusTitle::Limits model;
  model[ProviderID::claude] = limits({window("five_hour", "Session", 0.79, 2 * 3600 + 14 * 60)});
  model[ProviderID::codex] = limits({window("primary", "5h", 0.5, 600)});
  StatusTitle::Settings settings;
  const std::vector<ProviderID> present = {ProviderID::claude, ProviderID::codex};
  // 0.79 used leaves 21%, which falls in the low class for every form below.
  const StatusView low = StatusView::make(throughTheFile(model, now - 30, present), settings, present, now);
  struct Case {
    StatusRequest::Format format;
    std::string line;
  };
  // The tooltip joins one line per provider with a newline, in the present order. In the json
  // form, generatedAt is now - 30 = 14:59:30Z, and severity "warning" goes with the class "low".
  const Case cases[] = {
      {StatusRequest::Format::plain, "21% · 2h 14m\n"},
      {StatusRequest::Format::waybar,
       R"({"text":"21% · 2h 14m","tooltip":"Claude · Session 21% left · resets in 2h 14m\nCodex · 5h 50% left · resets in 10m","class":"low","percentage":21,"alt":"claude"})"
       "\n"},
      {StatusRequest::Format::i3blocks, R"({"full_text":"21% · 2h 14m","short_text":"21%","color":"#F28C00"})"
                                        "\n"},
      {StatusRequest::Format::json,
       R"({"version":1,"text":"21% · 2h 14m","tooltip":"Claude · Session 21% left · resets in 2h 14m\nCodex · 5h 50% left · resets in 10m","class":"low","severity":"warning","percentage":21,"provider":"claude","generatedAt":"2025-03-12T14:59:30Z"})"
       "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.format)));
    EXPECT_EQ(StatusText::format(low, c.format), c.line);
  }

  // Nothing known (no tool present): "—" as with no limit known, so that a
  // bar's block stays; no percentage.
  const StatusView nothing = StatusView::make(std::nullopt, settings, {}, now);
  EXPECT_EQ(StatusText::format(nothing, StatusRequest::Format::waybar),
            R"({"text":"—","tooltip":"Tokvane","class":"stale"})"
            "\n");
  EXPECT_EQ(StatusText::format(nothing, StatusRequest::Format::plain), "—\n");
  // The json form is parsed so that absent values can be checked as JSON nulls.
  const JSON json = JSON::parse(StatusText::format(nothing, StatusRequest::Format::json));
  EXPECT_TRUE(json["percentage"].is_null());
  EXPECT_TRUE(json["provider"].is_null());
  EXPECT_TRUE(json["generatedAt"].is_null());
  // Critical: red, and urgent for i3bar.
  model[ProviderID::claude] = limits({window("five_hour", "Session", 0.97, 600)});
  // 0.97 used leaves 3%; generated at now, so the snapshot's age is zero and the class is not
  // stale.
  const StatusView critical = StatusView::make(throughTheFile(model, now, present), settings, present, now);
  EXPECT_EQ(StatusText::format(critical, StatusRequest::Format::i3blocks),
            R"({"full_text":"3% · 10m","short_text":"3%","color":"#E5352B","urgent":"true"})"
            "\n");
}

// The text is the tray item's, or "—" when it has none for want of a
// present tool; the icon alone, as the settings may ask, is no text.
TEST(StatusView, WithoutATitleTextABarShowsTheDashUnlessTheSettingsAskForTheIconAlone) {
  StatusTitle::Limits model;
  model[ProviderID::claude] = limits({window("five_hour", "Session", 0.5, 600)});
  const auto snapshot = throughTheFile(model, now - 30, {ProviderID::claude});
  struct Case {
    const char* name;
    bool showsLimit;
    std::vector<ProviderID> present;
    std::string text;
  };
  // When showsLimit is false, the text is empty whether or not a tool is present, so a bar gets no
  // dash.
  const Case cases[] = {
      {"no tool present", true, {}, "—"},
      {"a tool present", true, {ProviderID::claude}, "50% · 10m"},
      {"the icon alone, no tool", false, {}, ""},
      {"the icon alone, a tool", false, {ProviderID::claude}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatusTitle::Settings settings;
    settings.showsLimit = c.showsLimit;
    EXPECT_EQ(StatusView::make(snapshot, settings, c.present, now).text(), c.text);
  }
}

// A snapshot that is there but cannot be read: the tooltip says so, in
// place of the bare name.
TEST(StatusView, AnUnreadableSnapshotIsToldInTheTooltip) {
  const std::vector<ProviderID> present = {ProviderID::claude};
  // The reason string is passed as make's fifth argument and becomes the tooltip word for word.
  const std::string why = "Tokvane cannot read its snapshot /x/snapshot.json: it is damaged or not one Tokvane wrote";
  const StatusView damaged = StatusView::make(std::nullopt, StatusTitle::Settings{}, present, now, why);
  EXPECT_EQ(damaged.text(), "—");
  EXPECT_EQ(damaged.title.tooltip, why);
  EXPECT_EQ(damaged.shownClass, StatusView::Class::stale);
  // With no file at all, the tooltip names the program alone.
  EXPECT_EQ(StatusView::make(std::nullopt, StatusTitle::Settings{}, present, now).title.tooltip, "Tokvane");
}

// Waybar reads a custom module's text and tooltip as Pango markup: what
// markup gives a meaning to is escaped there, and only there.
TEST(StatusText, WaybarsTextAndTooltipAreMarkupThatReadsBackAsTheText) {
  StatusTitle::Limits model;
  // The last minute before a reset ("<1m"), and a window's label (a model's
  // name from a provider's answer) with what markup reads.
  model[ProviderID::claude] = limits({window("five_hour", "Weekly · R&D <\"Max\"> 'Opus'", 0.8, 30)});
  const std::vector<ProviderID> present = {ProviderID::claude};
  // Default settings, so the title is the only present provider's window: 0.8 used leaves 20%.
  const StatusView view = StatusView::make(throughTheFile(model, now - 30, present), {}, present, now);
  // A reset 30 seconds away shows as "<1m". This is asserted first because every later expectation
  // depends on this text.
  ASSERT_EQ(view.text(), "20% · <1m");
  const JSON waybar = JSON::parse(StatusText::format(view, StatusRequest::Format::waybar));
  // Only waybar escapes &, <, >, double and single quotes as entities, both in the text and in the
  // tooltip.
  EXPECT_EQ(waybar["text"], "20% · &lt;1m");
  EXPECT_EQ(waybar["tooltip"],
            "Claude · Weekly · R&amp;D &lt;&quot;Max&quot;&gt; &#39;Opus&#39; 20% left · resets in &lt;1m");
  // The other forms are no markup.
  EXPECT_EQ(StatusText::format(view, StatusRequest::Format::plain), "20% · <1m\n");
  // The i3blocks and json forms carry the same characters unescaped.
  const JSON i3blocks = JSON::parse(StatusText::format(view, StatusRequest::Format::i3blocks));
  EXPECT_EQ(i3blocks["full_text"], "20% · <1m");
  const JSON json = JSON::parse(StatusText::format(view, StatusRequest::Format::json));
  EXPECT_EQ(json["text"], "20% · <1m");
  EXPECT_EQ(json["tooltip"], "Claude · Weekly · R&D <\"Max\"> 'Opus' 20% left · resets in <1m");
}

}  // namespace
}  // namespace tokvane::cli
