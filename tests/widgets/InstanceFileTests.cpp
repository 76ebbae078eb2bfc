// The placed widgets' file: what survives damage and unknown values, and
// the round trip; and where a new widget goes.

#include <gtest/gtest.h>

#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneWidgets/Host/InstanceFile.hpp"
#include "TokvaneWidgets/Host/Placement.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::widgets {
namespace {

// One damaged-file case: the name gtest shows and the whole file text.
struct DamagedCase {
  const char* name;
  const char* text;
};

class DamagedInstanceFile : public ::testing::TestWithParam<DamagedCase> {};

// A damaged file gives no instances and no entries at all, and at least one logged problem.
TEST_P(DamagedInstanceFile, MeansNoWidgetsAndSaysWhy) {
  const auto result = InstanceFile::parse(GetParam().text);
  EXPECT_TRUE(result.damaged);
  EXPECT_TRUE(result.instances.empty());
  EXPECT_TRUE(result.entries.empty());
  EXPECT_FALSE(result.problems.empty());
}

// Only a file whose whole shape is wrong is damaged.
INSTANTIATE_TEST_SUITE_P(Widgets, DamagedInstanceFile,
                         ::testing::Values(DamagedCase{"Empty", ""},
                                           DamagedCase{"Truncated", R"({"widgets": [{"kind": "app.tok)"},
                                           DamagedCase{"NotAnObject", "[1, 2]"},
                                           DamagedCase{"NoList", R"({"widget": []})"},
                                           DamagedCase{"ListNotArray", R"({"widgets": {}})"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One bad-entry case: its name, the entry's JSON text, and a piece of the expected problem
// message.
struct BadEntryCase {
  const char* name;
  const char* entry;
  const char* why;  // part of the logged problem
};

class BadInstanceEntry : public ::testing::TestWithParam<BadEntryCase> {};

// One bad entry between two good ones: it alone is not shown, the log says
// why, and it stays in the file as it was.
TEST_P(BadInstanceEntry, DropsThatEntryAlone) {
  // The bad entry is the second of three, index 1, which is why the problem must mention "widget 1
  // ".
  const std::string text = std::string(R"({"widgets": [{"kind": "app.tokvane.small", "x": 10, "y": 20},)") +
                           GetParam().entry + R"(, {"kind": "app.tokvane.large", "x": 30, "y": 40}]})";
  const auto result = InstanceFile::parse(text);
  EXPECT_FALSE(result.damaged);
  // Neither good entry names a provider, so both are expected with ProviderID::claude.
  EXPECT_EQ(result.instances, (std::vector<WidgetInstance>{{WidgetKind::small, 10, 20, ProviderID::claude},
                                                           {WidgetKind::large, 30, 40, ProviderID::claude}}));
  ASSERT_EQ(result.entries.size(), 3u);
  // The bad entry stays in entries with no widget. Its stored JSON is compared as parsed values,
  // so spacing does not matter.
  EXPECT_FALSE(result.entries[1].widget);
  EXPECT_EQ(JSON::parse(result.entries[1].stored), JSON::parse(GetParam().entry));
  ASSERT_EQ(result.problems.size(), 1u);
  EXPECT_NE(result.problems[0].find("widget 1 "), std::string::npos) << result.problems[0];
  EXPECT_NE(result.problems[0].find(GetParam().why), std::string::npos) << result.problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, BadInstanceEntry,
    ::testing::Values(
        BadEntryCase{"NotAnObject", "7", "not an object"}, BadEntryCase{"NoKind", R"({"x": 1, "y": 2})", "no kind"},
        BadEntryCase{"KindNotText", R"({"kind": 3, "x": 1, "y": 2})", "no kind"},
        BadEntryCase{"UnknownKind", R"({"kind": "app.tokvane.huge", "x": 1, "y": 2})", "app.tokvane.huge"},
        BadEntryCase{"NoPosition", R"({"kind": "app.tokvane.small"})", "no position"},
        BadEntryCase{"NoY", R"({"kind": "app.tokvane.small", "x": 1})", "no position"},
        BadEntryCase{"PositionText", R"({"kind": "app.tokvane.small", "x": "1", "y": 2})", "no position"},
        BadEntryCase{"PositionNull", R"({"kind": "app.tokvane.medium", "x": 1, "y": null})", "no position"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fractions round half away from zero (100.5 to 101, -20.6 to -21, 0.49 to 0). Values beyond a
// million either way are held at ±1,000,000, 2e9 included, and -0.0 shows as 0. None of this logs
// a problem.
TEST(InstanceFile, PositionsAreRoundedAndHeldNearTheScreens) {
  struct Case {
    const char* x;
    const char* y;
    int shownX;
    int shownY;
  };
  const Case cases[] = {
      {"100.5", "40.4", 101, 40}, {"-20.6", "0.49", -21, 0}, {"1e300", "-1e300", 1'000'000, -1'000'000},
      {"2e9", "7", 1'000'000, 7}, {"1090", "40", 1090, 40},  {"-0.0", "3.0", 0, 3},
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string(R"({"widgets": [{"kind": "app.tokvane.small", "x": )") + c.x + R"(, "y": )" + c.y + "}]}";
    const auto result = InstanceFile::parse(text);
    ASSERT_EQ(result.instances.size(), 1u) << text;
    EXPECT_EQ(QPoint(result.instances[0].x, result.instances[0].y), QPoint(c.shownX, c.shownY)) << text;
    EXPECT_TRUE(result.problems.empty()) << text;
  }
}

// The unknown kind drops its entry, while the two unknown providers fall back to claude. An extra
// entry key ("colour") and an extra top-level key ("version") cost nothing.
TEST(InstanceFile, UnknownValuesLoseOnlyThemselves) {
  const auto result = InstanceFile::parse(R"({"widgets": [
    {"kind": "app.tokvane.huge", "x": 1, "y": 2},
    {"kind": "app.tokvane.small", "x": 10, "y": -20, "provider": "gemini"},
    {"kind": "app.tokvane.small", "x": 30, "y": 40, "provider": 4},
    {"kind": "app.tokvane.small", "x": 50, "y": 60},
    {"kind": "app.tokvane.large", "x": 70, "y": 80, "provider": "codex", "colour": "blue"}
  ], "version": 9})");
  EXPECT_FALSE(result.damaged);
  EXPECT_EQ(result.instances, (std::vector<WidgetInstance>{{WidgetKind::small, 10, -20, ProviderID::claude},
                                                           {WidgetKind::small, 30, 40, ProviderID::claude},
                                                           {WidgetKind::small, 50, 60, ProviderID::claude},
                                                           {WidgetKind::large, 70, 80, ProviderID::codex}}));
  EXPECT_EQ(result.problems.size(), 3u);  // the unknown kind and the two unknown providers
}

// Writing the file after a widget moved keeps what this version does not
// know exactly as it was read.
TEST(InstanceFile, WritingKeepsWhatItDoesNotKnow) {
  // One write-back case: a label, the file as read, the entry to move and the file expected after.
  struct Case {
    const char* what;
    const char* file;
    size_t moved;  // the entry whose widget moves to x = 500
    const char* written;
  };
  const Case cases[] = {
      {"top-level keys, in their order",
       R"({"version": 9, "widgets": [{"kind": "app.tokvane.medium", "x": 1, "y": 2}], "note": {"a": [1, 2.5]}})", 0,
       R"({"version": 9, "widgets": [{"kind": "app.tokvane.medium", "x": 500, "y": 2}], "note": {"a": [1, 2.5]}})"},
      {"an entry's own keys",
       R"({"widgets": [{"colour": "blue", "kind": "app.tokvane.large", "x": 1, "y": 2, "pinned": true}]})", 0,
       R"({"widgets": [{"colour": "blue", "kind": "app.tokvane.large", "x": 500, "y": 2, "pinned": true}]})"},
      {"an unknown kind, in its place",
       R"({"widgets": [{"kind": "app.tokvane.huge", "x": 1, "y": 2, "size": "xl"},
                       {"kind": "app.tokvane.small", "x": 3, "y": 4, "provider": "codex"}]})",
       1,
       R"({"widgets": [{"kind": "app.tokvane.huge", "x": 1, "y": 2, "size": "xl"},
                       {"kind": "app.tokvane.small", "x": 500, "y": 4, "provider": "codex"}]})"},
      {"an unknown provider of the moved widget",
       R"({"widgets": [{"kind": "app.tokvane.small", "x": 1, "y": 2, "provider": "gemini"}]})", 0,
       R"({"widgets": [{"kind": "app.tokvane.small", "x": 500, "y": 2, "provider": "gemini"}]})"},
      {"an unknown provider of another widget",
       R"({"widgets": [{"kind": "app.tokvane.small", "x": 1, "y": 2, "provider": {"id": 4}},
                       {"kind": "app.tokvane.large", "x": 3, "y": 4}]})",
       1,
       R"({"widgets": [{"kind": "app.tokvane.small", "x": 1, "y": 2, "provider": {"id": 4}},
                       {"kind": "app.tokvane.large", "x": 500, "y": 4}]})"},
      {"entries that cannot be shown",
       R"({"widgets": [7, {"kind": "app.tokvane.small"}, {"kind": "app.tokvane.large", "x": "3", "y": 4},
                       {"kind": "app.tokvane.medium", "x": 3, "y": 4}]})",
       3,
       R"({"widgets": [7, {"kind": "app.tokvane.small"}, {"kind": "app.tokvane.large", "x": "3", "y": 4},
                       {"kind": "app.tokvane.medium", "x": 500, "y": 4}]})"},
      // Positions are the program's own: a fraction is written as shown.
      {"a fractional position beside",
       R"({"widgets": [{"kind": "app.tokvane.small", "x": 100.5, "y": 2, "provider": "grok"},
                       {"kind": "app.tokvane.large", "x": 3, "y": 4}]})",
       1,
       R"({"widgets": [{"kind": "app.tokvane.small", "x": 101, "y": 2, "provider": "grok"},
                       {"kind": "app.tokvane.large", "x": 500, "y": 4}]})"},
  };
  // Each case parses the file, moves one entry's widget to x = 500, serializes the entries with
  // the unknown top-level keys, and compares parsed JSON.
  for (const auto& c : cases) {
    auto read = InstanceFile::parse(c.file);
    ASSERT_FALSE(read.damaged) << c.what;
    // Checked before indexing, so a wrong case fails here instead of reading past the entries.
    ASSERT_LT(c.moved, read.entries.size()) << c.what;
    // The moved entry must be one that is shown; entries without a widget cannot be moved.
    ASSERT_TRUE(read.entries[c.moved].widget) << c.what;
    read.entries[c.moved].widget->x = 500;
    EXPECT_EQ(JSON::parse(InstanceFile::serialize(read.entries, read.otherKeys)), JSON::parse(c.written)) << c.what;
  }
}

// An unknown provider shows as claude but marks the entry to keep the stored value, which the
// write-back cases show stays "gemini". Clearing the mark makes serialize write the shown
// provider.
TEST(InstanceFile, AnUnknownProviderShowsClaudeUntilTheUserPicksOne) {
  auto read =
      InstanceFile::parse(R"({"widgets": [{"kind": "app.tokvane.small", "x": 1, "y": 2, "provider": "gemini"}]})");
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.instances, (std::vector<WidgetInstance>{{WidgetKind::small, 1, 2, ProviderID::claude}}));
  EXPECT_TRUE(read.entries[0].keepsStoredProvider);
  // The user's choice replaces it, even when that choice is Claude.
  read.entries[0].keepsStoredProvider = false;
  EXPECT_EQ(JSON::parse(InstanceFile::serialize(read.entries, read.otherKeys)),
            JSON::parse(R"({"widgets": [{"kind": "app.tokvane.small", "x": 1, "y": 2, "provider": "claude"}]})"));
}

// damagedCopyPath names a copy after the file plus a UTC second stamp. keepDamaged moves the file
// there and returns the name, adding -2, -3 when the same second is already taken.
TEST(InstanceFile, DamagedCopiesNeverReplaceEachOther) {
  testing::TempDir dir;
  const auto path = dir / "widgets.json";
  const Date now = Date::fromUnix(1'797'000'000);  // 2026-12-11T14:40:00Z
  // Builds the expected copy name for this `now`, with an optional suffix.
  auto named = [&](const std::string& suffix) { return dir / ("widgets.json.damaged-20261211T144000Z" + suffix); };
  EXPECT_EQ(InstanceFile::damagedCopyPath(path, now), named(""));

  // A truncated file, an empty one and non-text bytes: each copy must hold exactly what was
  // written.
  const char* versions[] = {R"({"widgets": [{"kind": "app.tokvane.small", "x": 1, "y": 2}, 7)", "", "\x01\x02"};
  std::vector<std::filesystem::path> kept;
  for (const char* text : versions) {
    testing::writeFile(path, text);
    const auto aside = InstanceFile::keepDamaged(path, now);
    ASSERT_TRUE(aside);
    kept.push_back(*aside);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(kept, (std::vector<std::filesystem::path>{named(""), named("-2"), named("-3")}));
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(testing::readFile(kept[i]), versions[i]);
  // A later second has a name of its own.
  EXPECT_EQ(InstanceFile::damagedCopyPath(path, now + 1), dir / "widgets.json.damaged-20261211T144001Z");
  // Nothing to move: nothing is named.
  EXPECT_FALSE(InstanceFile::keepDamaged(path, now));
  // Only the three copies are left: keepDamaged moved each file, and the last call created
  // nothing.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// The config folder does not exist beforehand, so write must create it for the read to succeed.
TEST(InstanceFile, RoundTripThroughTheDisk) {
  testing::TempDir dir;
  const auto path = dir / "config" / "widgets.json";
  // Positions off the screen's range (-300, 2000) round-trip unchanged, since they are within the
  // ±1,000,000 hold.
  const std::vector<WidgetInstance> instances = {{WidgetKind::small, 1090, 40, ProviderID::cursor},
                                                 {WidgetKind::medium, 700, 40, ProviderID::claude},
                                                 {WidgetKind::large, -300, 2000, ProviderID::claude}};
  InstanceFile::write(path, instances);
  const auto result = InstanceFile::read(path);
  EXPECT_FALSE(result.damaged);
  EXPECT_TRUE(result.problems.empty());
  EXPECT_EQ(result.instances, instances);
  // Writing an empty list must read back as no widgets, not as a missing or damaged file.
  InstanceFile::write(path, {});
  EXPECT_TRUE(InstanceFile::read(path).instances.empty());
}

TEST(InstanceFile, MissingFileIsNoWidgetsAndNoProblem) {
  testing::TempDir dir;
  // Equal to a default ReadResult: not damaged, no problems, no instances, no entries.
  EXPECT_EQ(InstanceFile::read(dir / "absent.json"), InstanceFile::ReadResult{});
  // A folder where the file should be is damage, not a crash.
  std::filesystem::create_directories(dir / "folder.json");
  EXPECT_TRUE(InstanceFile::read(dir / "folder.json").damaged);
}

// With a 16 px margin on a 1280 × 800 area, the first 170 px spot is x = 1094, y = 16, and the
// next one goes below it at y = 16 + 170 + 16 = 202.
TEST(Placement, FirstFreeSpotFromTheTopRight) {
  const QRect area(0, 0, 1280, 800);
  const QSize small(170, 170);
  EXPECT_EQ(placeNewWidget({}, area, small), QPoint(1280 - 16 - 170, 16));
  const QRect first(QPoint(1280 - 16 - 170, 16), small);
  EXPECT_EQ(placeNewWidget({first}, area, small), QPoint(1280 - 16 - 170, 16 + 170 + 16));
  // A spot that would overlap a widget someone dragged is skipped.
  const QRect dragged(QPoint(1000, 200), small);
  // The dragged widget (x 1000–1170, y 200–370) overlaps the spot at y = 202, so only the absence
  // of overlap is checked, not the exact spot.
  const QPoint placed = placeNewWidget({first, dragged}, area, small);
  EXPECT_FALSE(QRect(placed, small).intersects(first));
  EXPECT_FALSE(QRect(placed, small).intersects(dragged));
  // A full screen falls back to the first spot.
  EXPECT_EQ(placeNewWidget({area}, area, small), QPoint(1280 - 16 - 170, 16));
}

// The window covers x 700–1280 and y 0–500. The large widget goes left of it at 700 − 16 − 364 =
// 320, and the next small one goes in the right column under the window at y = 500 + 16 = 516.
TEST(Placement, ANewWidgetAvoidsOtherWindowsWhileThereIsRoom) {
  const QRect area(0, 0, 1280, 800);
  const QSize large(364, 382);
  // A window over the top right corner: the widget goes beside it.
  const QRect window(700, 0, 580, 500);
  const QPoint beside = placeNewWidget({}, area, large, {window});
  EXPECT_FALSE(QRect(beside, large).intersects(window));
  EXPECT_TRUE(area.contains(QRect(beside, large)));
  EXPECT_EQ(beside, QPoint(700 - 16 - 364, 16));
  // Widgets and windows together: the right-hand column first, below the window.
  const QRect widget(QPoint(700 - 16 - 364, 16), large);
  const QSize small(170, 170);
  const QPoint next = placeNewWidget({widget}, area, small, {window});
  EXPECT_FALSE(QRect(next, small).intersects(window));
  EXPECT_FALSE(QRect(next, small).intersects(widget));
  EXPECT_EQ(next, QPoint(1280 - 16 - 170, 500 + 16));
  // A window over the whole screen leaves no such spot: the widgets alone
  // decide, as without windows.
  EXPECT_EQ(placeNewWidget({}, area, large, {area}), placeNewWidget({}, area, large));
  EXPECT_EQ(placeNewWidget({widget}, area, large, {area}), placeNewWidget({widget}, area, large));
}

// The first screen spans y 24–800, so a 364 × 170 widget is held at x ≤ 916 and y ≤ 630. At x =
// 1200 it has 80 px on the first screen and 284 on the second, so it moves to x = 1280. At y = 900
// it is below the first screen only, and the second starts at x = 1280, so the first is nearest.
TEST(Placement, AStoredWidgetComesBackWhollyOnAScreen) {
  const QSize medium(364, 170);
  const std::vector<QRect> one = {QRect(0, 24, 1280, 776)};
  const std::vector<QRect> two = {QRect(0, 24, 1280, 776), QRect(1280, 0, 1920, 1080)};
  struct Case {
    const char* what;
    QPoint stored;
    std::vector<QRect> areas;
    QPoint shown;
  };
  const Case cases[] = {
      {"inside: stays", {100, 100}, one, {100, 100}},
      {"far right and below", {9000, 5000}, one, {1280 - 364, 800 - 170}},
      {"far left and above", {-5000, -3000}, one, {0, 24}},
      {"under the top panel", {500, 0}, one, {500, 24}},
      {"a sliver over the right edge", {1263, 300}, one, {1280 - 364, 300}},
      {"on the second screen: stays", {2000, 900}, two, {2000, 900}},
      {"across both: into the one it overlaps most", {1200, 300}, two, {1280, 300}},
      {"below the smaller one only: the nearest", {100, 900}, two, {100, 800 - 170}},
      {"no screen known: stays", {9000, 5000}, {}, {9000, 5000}},
  };
  // With no screen areas the stored position is shown as it is.
  for (const auto& c : cases) EXPECT_EQ(bringOnScreen(QRect(c.stored, medium), c.areas), c.shown) << c.what;
  // Larger than the screen: its top left corner shows.
  EXPECT_EQ(bringOnScreen(QRect(QPoint(50, 50), QSize(2000, 2000)), one), QPoint(0, 24));
}

}  // namespace
}  // namespace tokvane::widgets
