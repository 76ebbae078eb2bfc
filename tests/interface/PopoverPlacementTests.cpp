#include <gtest/gtest.h>

#include "Tokvane/Popover/PopoverPlacement.hpp"
#include "Tokvane/StatusItem/MeterStatusItem.hpp"
#include "VuroDesktop/X11.hpp"

namespace tokvane {
namespace {

const QRect kScreen(0, 0, 1920, 1080);
const QSize kPopover(320, 400);

struct PlacementCase {
  const char* name;
  PopoverAnchor anchor;
  PopoverEdge edge;
  QPoint origin;
};

PopoverAnchor make(std::optional<QRect> item, std::optional<QPoint> cursor, QRect available, QRect screen = kScreen) {
  return PopoverAnchor{item, cursor, screen, available};
}

QRect point(int x, int y) { return QRect(QPoint(x, y), QSize(1, 1)); }

// Opened from elsewhere than the item: a notification's click, `tokvane
// open`, a second launch.
PopoverAnchor elsewhere(PopoverAnchor anchor) {
  anchor.openedAtItem = false;
  return anchor;
}

class PopoverPlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PopoverPlacementTest, OpensFromTheAnchorInsideTheWorkArea) {
  const PlacementCase& c = GetParam();
  const PopoverPlacement placement = placePopover(c.anchor, kPopover);
  EXPECT_EQ(placement.edge, c.edge);
  EXPECT_EQ(placement.origin, c.origin);
  EXPECT_EQ(popoverOrigin(c.anchor, kPopover), c.origin);
  // Whatever the anchor, the popover lies inside the work area when it fits.
  EXPECT_TRUE(c.anchor.available.contains(QRect(placement.origin, kPopover)));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, PopoverPlacementTest,
    testing::Values(
        // GNOME's top bar sends Activate(x, 0): below the bar, centred on x.
        PlacementCase{"TopBarPoint", make(point(1500, 0), std::nullopt, QRect(0, 32, 1920, 1048)), PopoverEdge::Below,
                      QPoint(1340, 32)},
        // Near the right edge it is pushed back into the work area.
        PlacementCase{"TopBarPointAtRightEdge", make(point(1900, 5), std::nullopt, QRect(0, 32, 1920, 1048)),
                      PopoverEdge::Below, QPoint(1600, 32)},
        // A bottom panel: above it.
        PlacementCase{"BottomPanelPoint", make(point(1000, 1060), std::nullopt, QRect(0, 0, 1920, 1040)),
                      PopoverEdge::Above, QPoint(840, 640)},
        // Vertical panels: beside them, vertically centred, clamped.
        PlacementCase{"LeftPanelPoint", make(point(20, 500), std::nullopt, QRect(48, 0, 1872, 1080)),
                      PopoverEdge::RightOfLeft, QPoint(48, 300)},
        PlacementCase{"RightPanelPoint", make(point(1900, 1000), std::nullopt, QRect(0, 0, 1872, 1080)),
                      PopoverEdge::LeftOfRight, QPoint(1552, 680)},
        // Where two panels meet in a corner, the horizontal panel decides.
        PlacementCase{"PanelCorner", make(point(10, 10), std::nullopt, QRect(48, 32, 1872, 1048)), PopoverEdge::Below,
                      QPoint(48, 32)},
        // A point inside the work area (a host sending its widget's own
        // coordinates) is not trusted; the pointer on the panel is.
        PlacementCase{"LocalPointFallsBackToCursor", make(point(300, 300), QPoint(1700, 10), QRect(0, 32, 1920, 1048)),
                      PopoverEdge::Below, QPoint(1540, 32)},
        // Neither on a panel, the pointer known: at the panel's edge, level
        // with the pointer.
        PlacementCase{"PointerInTheWorkAreaOpensAtThePanelEdge",
                      make(point(300, 900), QPoint(400, 600), QRect(0, 32, 1920, 1048)), PopoverEdge::Below,
                      QPoint(240, 32)},
        PlacementCase{"PointerInTheWorkAreaNearTheRightEdge",
                      make(std::nullopt, QPoint(1800, 100), QRect(0, 32, 1920, 1048)), PopoverEdge::Below,
                      QPoint(1600, 32)},
        // Only a point off the panels: the work-area corner nearest to it.
        PlacementCase{"NearestCornerToPoint", make(point(300, 900), std::nullopt, QRect(0, 32, 1920, 1048)),
                      PopoverEdge::Above, QPoint(0, 680)},
        // Nothing known at all (and no panels, as under Wayland): top right.
        PlacementCase{"NothingKnown", make(std::nullopt, std::nullopt, kScreen), PopoverEdge::Below, QPoint(1600, 0)},
        // Nothing known of the item nor of the pointer (a menu entry chosen
        // on GNOME's bar under XWayland, before any Activate): the end of
        // the panel where the host keeps its items, never the middle.
        PlacementCase{"NothingKnownTopBar", make(std::nullopt, std::nullopt, QRect(0, 32, 1920, 1048)),
                      PopoverEdge::Below, QPoint(1600, 32)},
        PlacementCase{"NothingKnownBottomPanel", make(std::nullopt, std::nullopt, QRect(0, 0, 1920, 1036)),
                      PopoverEdge::Above, QPoint(1600, 636)},
        // A top and a bottom panel (XFCE's default): the top one holds them.
        PlacementCase{"NothingKnownTopAndBottomPanels", make(std::nullopt, std::nullopt, QRect(0, 28, 1920, 1004)),
                      PopoverEdge::Below, QPoint(1600, 28)},
        PlacementCase{"NothingKnownRightPanel", make(std::nullopt, std::nullopt, QRect(0, 0, 1872, 1080)),
                      PopoverEdge::LeftOfRight, QPoint(1552, 680)},
        PlacementCase{"NothingKnownLeftPanel", make(std::nullopt, std::nullopt, QRect(48, 0, 1872, 1080)),
                      PopoverEdge::RightOfLeft, QPoint(48, 680)},
        // The last place the host reported for the item, the pointer not
        // known: under that place.
        PlacementCase{"LastReportedPlaceOnTheBar", make(point(1500, 0), std::nullopt, QRect(0, 32, 1920, 1048)),
                      PopoverEdge::Below, QPoint(1340, 32)},
        // An XEmbed tray reports the icon's real geometry, even inside the
        // work area of a panel that reserves no space.
        PlacementCase{"MeasuredTrayGeometry", make(QRect(1700, 1050, 24, 24), std::nullopt, kScreen),
                      PopoverEdge::Above, QPoint(1551, 650)},
        PlacementCase{"MeasuredTrayGeometryTop", make(QRect(1200, 4, 24, 24), std::nullopt, QRect(0, 32, 1920, 1048)),
                      PopoverEdge::Below, QPoint(1051, 32)},
        // A second screen to the right of the first.
        PlacementCase{"SecondScreen",
                      make(point(4400, 10), std::nullopt, QRect(1920, 27, 2560, 1413), QRect(1920, 0, 2560, 1440)),
                      PopoverEdge::Below, QPoint(4160, 27)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Waybar sends Activate with coordinates local to its tray widget (here
// 12,9), and sway publishes no work area: what is known is the pointer and,
// where a bar reserves space, the screen less the bar's strut.
INSTANTIATE_TEST_SUITE_P(
    WidgetLocalPoints, PopoverPlacementTest,
    testing::Values(
        // No work area and no strut at all (Waybar under XWayland): a
        // pointer near the top or bottom is taken for the middle of a bar
        // there, and the popover clears as much again.
        PlacementCase{"NoWorkAreaNoStrut", make(point(12, 9), QPoint(1500, 14), kScreen), PopoverEdge::Below,
                      QPoint(1340, 29)},
        PlacementCase{"NoWorkAreaNoStrutPointerLow", make(point(12, 9), QPoint(1500, 1070), kScreen),
                      PopoverEdge::Above, QPoint(1340, 661)},
        // Far from either edge it is on no bar: just below the pointer.
        PlacementCase{"NoWorkAreaPointerMidScreen", make(point(12, 9), QPoint(900, 300), kScreen), PopoverEdge::Below,
                      QPoint(740, 301)},
        // A bar on each edge, the pointer on it: below, above or beside the
        // bar at the pointer, though the local point may itself fall on
        // the bar's strip (top, left).
        PlacementCase{"TopStrut", make(point(12, 9), QPoint(1500, 14), QRect(0, 30, 1920, 1050)), PopoverEdge::Below,
                      QPoint(1340, 30)},
        PlacementCase{"BottomStrut", make(point(12, 9), QPoint(700, 1065), QRect(0, 0, 1920, 1050)), PopoverEdge::Above,
                      QPoint(540, 650)},
        PlacementCase{"LeftStrut", make(point(10, 14), QPoint(20, 812), QRect(40, 0, 1880, 1080)),
                      PopoverEdge::RightOfLeft, QPoint(40, 612)},
        PlacementCase{"RightStrut", make(point(10, 14), QPoint(1900, 300), QRect(0, 0, 1880, 1080)),
                      PopoverEdge::LeftOfRight, QPoint(1560, 100)},
        // The pointer in the work area (opened from the keyboard or the
        // item's menu): at the edge of the nearest bar, level with it.
        PlacementCase{"PointerInsideNearLeftBar", make(std::nullopt, QPoint(300, 500), QRect(40, 0, 1880, 1080)),
                      PopoverEdge::RightOfLeft, QPoint(40, 300)},
        PlacementCase{"PointerInsideNearBottomBar", make(std::nullopt, QPoint(900, 700), QRect(0, 0, 1920, 1050)),
                      PopoverEdge::Above, QPoint(740, 650)},
        PlacementCase{"PointerInsideNearRightBar", make(std::nullopt, QPoint(1700, 500), QRect(0, 0, 1880, 1080)),
                      PopoverEdge::LeftOfRight, QPoint(1560, 300)},
        PlacementCase{"PointerInsideTopAndLeftBars", make(std::nullopt, QPoint(600, 100), QRect(40, 30, 1880, 1050)),
                      PopoverEdge::Below, QPoint(440, 30)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Under sway's XWayland the anchor is what sway tells: the pointer, the
// output under it and the output less the bars. Waybar's point is local to
// its tray widget (8,17), so the pointer decides.
INSTANTIATE_TEST_SUITE_P(
    SwayBars, PopoverPlacementTest,
    testing::Values(
        // The tray at the right end of a top bar 34 high: just under the
        // bar, against the output's right edge.
        PlacementCase{"TopBarTrayAtTheRight",
                      make(point(8, 17), QPoint(1428, 17), QRect(0, 34, 1440, 866), QRect(0, 0, 1440, 900)),
                      PopoverEdge::Below, QPoint(1120, 34)},
        PlacementCase{"TopBarTrayInTheMiddle",
                      make(point(8, 17), QPoint(700, 10), QRect(0, 34, 1440, 866), QRect(0, 0, 1440, 900)),
                      PopoverEdge::Below, QPoint(540, 34)},
        // A bottom bar: above it, clear of it.
        PlacementCase{"BottomBar",
                      make(point(8, 17), QPoint(1428, 885), QRect(0, 0, 1440, 866), QRect(0, 0, 1440, 900)),
                      PopoverEdge::Above, QPoint(1120, 466)},
        // The bar of a second output, right of the first.
        PlacementCase{"SecondOutputTopBar",
                      make(point(8, 17), QPoint(3300, 12), QRect(1440, 34, 1920, 1046), QRect(1440, 0, 1920, 1080)),
                      PopoverEdge::Below, QPoint(3040, 34)},
        // Opened from the item's menu, the pointer in the middle of the
        // output: at the bar's edge, level with the pointer.
        PlacementCase{"PointerOffTheBar",
                      make(std::nullopt, QPoint(700, 500), QRect(0, 34, 1440, 866), QRect(0, 0, 1440, 900)),
                      PopoverEdge::Below, QPoint(540, 34)},
        // Opened by a widget or a second launch, the item's place unknown:
        // the end of the bar where the tray sits, wherever the pointer is.
        PlacementCase{"OpenedElsewhere",
                      elsewhere(make(std::nullopt, QPoint(700, 500), QRect(0, 34, 1440, 866), QRect(0, 0, 1440, 900))),
                      PopoverEdge::Below, QPoint(1120, 34)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// Opened from elsewhere than the item (GNOME's X11 bar before the item was
// ever double-clicked: a single click opens its menu, so no Activate told
// its place), the pointer is wherever the user was: with the item's place
// unknown the popover opens at the end of the panel where the host keeps
// its items, as it does where the pointer is not known at all; a place the
// host told earlier still wins.
INSTANTIATE_TEST_SUITE_P(
    OpenedElsewhere, PopoverPlacementTest,
    testing::Values(
        // A notification's click, the pointer on the banner below the bar.
        PlacementCase{"NotificationBelowTheTopBar",
                      elsewhere(make(std::nullopt, QPoint(960, 60), QRect(0, 32, 1920, 1048))), PopoverEdge::Below,
                      QPoint(1600, 32)},
        // `tokvane open` from a terminal at the left of the screen.
        PlacementCase{"CommandFromATerminal", elsewhere(make(std::nullopt, QPoint(300, 700), QRect(0, 32, 1920, 1048))),
                      PopoverEdge::Below, QPoint(1600, 32)},
        // The pointer resting on the bar, far from the item.
        PlacementCase{"PointerRestingOnTheBar",
                      elsewhere(make(std::nullopt, QPoint(200, 10), QRect(0, 32, 1920, 1048))), PopoverEdge::Below,
                      QPoint(1600, 32)},
        // KDE's bottom panel.
        PlacementCase{"BottomPanel", elsewhere(make(std::nullopt, QPoint(900, 400), QRect(0, 0, 1920, 1036))),
                      PopoverEdge::Above, QPoint(1600, 636)},
        // No panel known.
        PlacementCase{"NoPanel", elsewhere(make(std::nullopt, QPoint(900, 400), kScreen)), PopoverEdge::Below,
                      QPoint(1600, 0)},
        // The host told the item's place at an earlier Activate.
        PlacementCase{"PlaceToldEarlier", elsewhere(make(point(1500, 0), QPoint(300, 700), QRect(0, 32, 1920, 1048))),
                      PopoverEdge::Below, QPoint(1340, 32)},
        // An XEmbed tray measured the icon.
        PlacementCase{"MeasuredTrayGeometry",
                      elsewhere(make(QRect(1200, 4, 24, 24), QPoint(300, 700), QRect(0, 32, 1920, 1048))),
                      PopoverEdge::Below, QPoint(1051, 32)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(PopoverPlacement, PanelStripIsOnTheScreenOutsideTheWorkArea) {
  const PopoverAnchor anchor = make(std::nullopt, std::nullopt, QRect(0, 32, 1920, 1048));
  EXPECT_TRUE(isOnPanelStrip(QPoint(100, 0), anchor));
  EXPECT_TRUE(isOnPanelStrip(QPoint(1919, 31), anchor));
  EXPECT_FALSE(isOnPanelStrip(QPoint(100, 32), anchor));
  EXPECT_FALSE(isOnPanelStrip(QPoint(-5, 0), anchor));
  EXPECT_FALSE(isOnPanelStrip(QPoint(100, 2000), anchor));
}

TEST(PopoverPlacement, PopoverLargerThanTheWorkAreaStartsAtItsCorner) {
  const PopoverAnchor anchor = make(point(1500, 0), std::nullopt, QRect(0, 32, 1920, 1048));
  EXPECT_EQ(popoverOrigin(anchor, QSize(2500, 1500)), QPoint(0, 32));
}

// The pointer is asked of X11 only, and not of XWayland, which tells the
// last place the pointer crossed an X window.
TEST(PopoverPlacement, ThePointerIsKnownOnX11AloneNotUnderXWayland) {
  const struct {
    const char* platform;
    bool xwayland;
    bool known;
  } cases[] = {{"xcb", false, true}, {"xcb", true, false}, {"wayland", false, false}, {"offscreen", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + (c.xwayland ? " on XWayland" : ""));
    EXPECT_EQ(pointerIsKnown(QString::fromLatin1(c.platform), c.xwayland), c.known);
  }
}

// XWayland told apart by its extension (from 23.1) or by the names of its
// outputs (every version, Debian 12's 22.1 included).
TEST(PopoverPlacement, XWaylandIsToldByItsExtensionOrItsOutputNames) {
  const struct {
    bool extension;
    QStringList screens;
    bool xwayland;
  } cases[] = {
      {false, {"XWAYLAND0"}, true},  {false, {"XWAYLAND0", "XWAYLAND1"}, true},
      {true, {"HDMI-1"}, true},      {false, {"HDMI-1", "eDP-1"}, false},
      {false, {"screen"}, false},    {false, {}, false},
      {false, {"xwayland0"}, false},  // a name of an X server's own, not XWayland's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screens.join(' ').toStdString() + (c.extension ? " +XWAYLAND" : ""));
    EXPECT_EQ(vuro::X11::looksLikeXWayland(c.extension, c.screens), c.xwayland);
  }
}

TEST(PopoverPlacement, AtPointKeepsTheReportedPoint) {
  const PopoverAnchor anchor = PopoverAnchor::atPoint(QPoint(7, 9), kScreen, kScreen);
  ASSERT_TRUE(anchor.item.has_value());
  EXPECT_EQ(anchor.item->topLeft(), QPoint(7, 9));
  EXPECT_FALSE(anchor.cursor.has_value());
}

}  // namespace
}  // namespace tokvane
