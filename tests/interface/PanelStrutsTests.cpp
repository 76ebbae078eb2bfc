#include <gtest/gtest.h>

#include "Tokvane/Popover/PanelStruts.hpp"

namespace tokvane {
namespace {

// _NET_WM_STRUT_PARTIAL's twelve values: left, right, top, bottom, then the
// start and end of each edge's stretch.
PanelStrut partial(std::array<uint32_t, 12> values) { return PanelStrut::fromPartial(values); }

struct StrutCase {
  const char* name;
  QSize root;
  QRect screen;
  std::vector<PanelStrut> struts;
  QRect area;
};

class AreaLessStruts : public testing::TestWithParam<StrutCase> {};

TEST_P(AreaLessStruts, TakesEachReservedEdgeFromTheScreen) {
  const StrutCase& c = GetParam();
  EXPECT_EQ(areaLessStruts(c.screen, c.root, c.struts), c.area);
}

const QSize kRoot(1920, 1080);
const QRect kScreen(0, 0, 1920, 1080);

INSTANTIATE_TEST_SUITE_P(
    Panels, AreaLessStruts,
    testing::Values(
        StrutCase{"None", kRoot, kScreen, {}, kScreen},
        StrutCase{"Top", kRoot, kScreen, {partial({0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0})}, QRect(0, 30, 1920, 1050)},
        StrutCase{
            "Bottom", kRoot, kScreen, {partial({0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, 1919})}, QRect(0, 0, 1920, 1050)},
        StrutCase{
            "Left", kRoot, kScreen, {partial({40, 0, 0, 0, 0, 1079, 0, 0, 0, 0, 0, 0})}, QRect(40, 0, 1880, 1080)},
        StrutCase{
            "Right", kRoot, kScreen, {partial({0, 40, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0})}, QRect(0, 0, 1880, 1080)},
        // Two panels, and a short one that covers only part of its edge.
        StrutCase{
            "TopAndBottom",
            kRoot,
            kScreen,
            {partial({0, 0, 30, 0, 0, 0, 0, 0, 0, 1919, 0, 0}), partial({0, 0, 0, 48, 0, 0, 0, 0, 0, 0, 800, 1100})},
            QRect(0, 30, 1920, 1002)},
        // _NET_WM_STRUT alone covers its whole edge.
        StrutCase{"FullStrut", kRoot, kScreen, {PanelStrut::fromFull({0, 0, 24, 0}, kRoot)}, QRect(0, 24, 1920, 1056)},
        // Two monitors side by side: a bar on the second one's top edge
        // leaves the first whole, and takes the second's top.
        StrutCase{"OtherMonitorsBar",
                  QSize(3840, 1080),
                  kScreen,
                  {partial({0, 0, 30, 0, 0, 0, 0, 0, 1920, 3839, 0, 0})},
                  kScreen},
        StrutCase{"SecondMonitorsBar",
                  QSize(3840, 1080),
                  QRect(1920, 0, 1920, 1080),
                  {partial({0, 0, 30, 0, 0, 0, 0, 0, 1920, 3839, 0, 0})},
                  QRect(1920, 30, 1920, 1050)},
        // A right strut is counted from the right edge of the whole root:
        // it reaches the right monitor only.
        StrutCase{"RightStrutOfTwoMonitors",
                  QSize(3840, 1080),
                  QRect(1920, 0, 1920, 1080),
                  {partial({0, 40, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0})},
                  QRect(1920, 0, 1880, 1080)},
        // A shorter monitor beside a taller one: its bottom bar's strut is
        // counted from the root's bottom, past the gap under the monitor.
        StrutCase{"BottomBarOfShorterMonitor",
                  QSize(3840, 1440),
                  QRect(2560, 0, 1280, 1024),
                  {partial({0, 0, 0, 446, 0, 0, 0, 0, 0, 0, 2560, 3839})},
                  QRect(2560, 0, 1280, 994)},
        // Struts that would leave nothing are not believed.
        StrutCase{"LeavesNothing", kRoot, kScreen, {partial({0, 0, 600, 600, 0, 0, 0, 0, 0, 1919, 0, 1919})}, kScreen}),
    [](const testing::TestParamInfo<StrutCase>& info) { return std::string(info.param.name); });

TEST(PanelStrut, FullStrutSpansEveryEdge) {
  const PanelStrut strut = PanelStrut::fromFull({10, 20, 30, 40}, QSize(800, 600));
  EXPECT_EQ(strut, partial({10, 20, 30, 40, 0, 599, 0, 599, 0, 799, 0, 799}));
}

}  // namespace
}  // namespace tokvane
