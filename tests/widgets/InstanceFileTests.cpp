// The placed widgets' file: what survives damage and unknown values, and
// the round trip; and where a new widget goes.

#include <gtest/gtest.h>

#include "TokvaneWidgets/Host/InstanceFile.hpp"
#include "TokvaneWidgets/Host/Placement.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::widgets {
namespace {

struct DamagedCase {
  const char* name;
  const char* text;
};

class DamagedInstanceFile : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedInstanceFile, MeansNoWidgetsAndSaysWhy) {
  const auto result = InstanceFile::parse(GetParam().text);
  EXPECT_TRUE(result.damaged);
  EXPECT_TRUE(result.instances.empty());
  EXPECT_FALSE(result.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Widgets, DamagedInstanceFile,
    ::testing::Values(
        DamagedCase{"Empty", ""}, DamagedCase{"Truncated", R"({"widgets": [{"kind": "app.tok)"},
        DamagedCase{"NotAnObject", "[1, 2]"}, DamagedCase{"NoList", R"({"widget": []})"},
        DamagedCase{"ListNotArray", R"({"widgets": {}})"},
        DamagedCase{"EntryNotObject", R"({"widgets": [{"kind": "app.tokvane.small", "x": 1, "y": 2}, 7]})"},
        DamagedCase{"KindNotText", R"({"widgets": [{"kind": 3, "x": 1, "y": 2}]})"},
        DamagedCase{"NoPosition", R"({"widgets": [{"kind": "app.tokvane.small"}]})"},
        DamagedCase{"PositionText", R"({"widgets": [{"kind": "app.tokvane.small", "x": "1", "y": 2}]})"},
        DamagedCase{"PositionFraction", R"({"widgets": [{"kind": "app.tokvane.small", "x": 1.5, "y": 2}]})"},
        DamagedCase{"PositionHuge", R"({"widgets": [{"kind": "app.tokvane.small", "x": 1e300, "y": 2}]})"}),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST(InstanceFile, RoundTripThroughTheDisk) {
  testing::TempDir dir;
  const auto path = dir / "config" / "widgets.json";
  const std::vector<WidgetInstance> instances = {{WidgetKind::small, 1090, 40, ProviderID::cursor},
                                                 {WidgetKind::medium, 700, 40, ProviderID::claude},
                                                 {WidgetKind::large, -300, 2000, ProviderID::claude}};
  InstanceFile::write(path, instances);
  const auto result = InstanceFile::read(path);
  EXPECT_FALSE(result.damaged);
  EXPECT_TRUE(result.problems.empty());
  EXPECT_EQ(result.instances, instances);
  InstanceFile::write(path, {});
  EXPECT_TRUE(InstanceFile::read(path).instances.empty());
}

TEST(InstanceFile, MissingFileIsNoWidgetsAndNoProblem) {
  testing::TempDir dir;
  EXPECT_EQ(InstanceFile::read(dir / "absent.json"), InstanceFile::ReadResult{});
  // A folder where the file should be is damage, not a crash.
  std::filesystem::create_directories(dir / "folder.json");
  EXPECT_TRUE(InstanceFile::read(dir / "folder.json").damaged);
}

TEST(Placement, FirstFreeSpotFromTheTopRight) {
  const QRect area(0, 0, 1280, 800);
  const QSize small(170, 170);
  EXPECT_EQ(placeNewWidget({}, area, small), QPoint(1280 - 16 - 170, 16));
  const QRect first(QPoint(1280 - 16 - 170, 16), small);
  EXPECT_EQ(placeNewWidget({first}, area, small), QPoint(1280 - 16 - 170, 16 + 170 + 16));
  // A spot that would overlap a widget someone dragged is skipped.
  const QRect dragged(QPoint(1000, 200), small);
  const QPoint placed = placeNewWidget({first, dragged}, area, small);
  EXPECT_FALSE(QRect(placed, small).intersects(first));
  EXPECT_FALSE(QRect(placed, small).intersects(dragged));
  // A full screen falls back to the first spot.
  EXPECT_EQ(placeNewWidget({area}, area, small), QPoint(1280 - 16 - 170, 16));
}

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
  for (const auto& c : cases) EXPECT_EQ(bringOnScreen(QRect(c.stored, medium), c.areas), c.shown) << c.what;
  // Larger than the screen: its top left corner shows.
  EXPECT_EQ(bringOnScreen(QRect(QPoint(50, 50), QSize(2000, 2000)), one), QPoint(0, 24));
}

}  // namespace
}  // namespace tokvane::widgets
