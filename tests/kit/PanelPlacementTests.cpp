/*
 * Tests the panel placement helpers and the floating panel controller built on them. The pure
 * functions are checked with numbers stated bottom-up and flipped into Qt's top-down coordinates:
 * centring, placing next to an anchor, fitting a stored frame, building the per-screen settings
 * keys and reading stored values. A fixture then runs a FloatingPanelController on the offscreen
 * platform with a temporary settings file. It checks that frames come back per screen, that
 * showing and hiding alone write nothing, and that the controller's key handler runs before the
 * focused widget.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <limits>

#include "VuroPanel/FloatingPanelController.hpp"
#include "VuroPanel/PanelPlacement.hpp"

namespace vuro {
namespace {

using namespace PanelPlacement;

// The numbers below are given as a bottom-up system states them (y grows
// upwards from the bottom of a 982 high screen, a rectangle's origin is its
// bottom-left corner) and turned into Qt's top-down coordinates; the
// results are turned back to compare with the bottom-up expectation.
constexpr qreal screenHeight = 982;

// Flips y about the screen height. Bottom-up (0, 25, 1512, 932) gives 982 − 25 − 932 = 25, so this
// area sits at y 25 in both systems because the bar and the dock are both 25 high.
QRectF topDown(const QRectF& bottomUp) {
  return {bottomUp.x(), screenHeight - bottomUp.y() - bottomUp.height(), bottomUp.width(), bottomUp.height()};
}
QRectF bottomUp(const QRectF& topDownRect) { return topDown(topDownRect); }  // the flip is its own inverse

// A 1512 x 982 screen with a 25 high bar at the top and a 25 high dock below.
const QRectF visibleBottomUp(0, 25, 1512, 932);

// Bottom-up, the panel's centre sits 60% of the way up the visible area: 25 + 0.6 × 932 = 584.2,
// and less half of 300 that gives 434.2. Flipped, that is 982 − 434.2 − 300 = 247.8. x centres
// across the width: (1512 − 400) / 2 = 556.
TEST(PanelPlacement, TheFirstPlacementCentresThePanelAtSixtyPercentUp) {
  const QSizeF size(400, 300);
  const QRectF visible = topDown(visibleBottomUp);
  EXPECT_EQ(visible, QRectF(0, 25, 1512, 932));
  const QPointF origin = centredOrigin(visible, size);
  EXPECT_DOUBLE_EQ(origin.x(), 556);
  EXPECT_DOUBLE_EQ(origin.y(), 247.8);
  const QRectF back = bottomUp(QRectF(origin, size));
  EXPECT_DOUBLE_EQ(back.x(), 556);
  EXPECT_DOUBLE_EQ(back.y(), 434.2);
}

// Each anchor is built bottom-up, the panel is placed top-down, and the result is flipped back. At
// the left edge, mid-x 20 − 200 = −180 is pulled to 0. At the right edge, 1306 would end at 1706,
// so it moves to 1512 − 400 = 1112. Near the bottom, below gives 100 − 300 − 12 = −212, under the
// area's 25, so the panel goes 12 above the anchor's top at 120.
TEST(PanelPlacement, AnAnchoredPanelOpensBelowTheAnchorOrAboveWhereBelowDoesNotFit) {
  struct Case {
    const char* what;
    QRectF anchorBottomUp;
    QSizeF size;
    QPointF expectedBottomUp;
  };
  const Case cases[] = {
      // x = mid-x - w/2 = 520; y = anchor min-y - h - 12.
      {"below a bar item", {700, 957, 40, 25}, {400, 300}, {520, 645}},
      // Below would end under the dock: 12 above the anchor instead.
      {"near the bottom edge", {700, 100, 40, 20}, {400, 300}, {520, 132}},
      // Kept inside on the left and right.
      {"at the left edge", {0, 957, 40, 25}, {400, 300}, {0, 645}},
      {"at the right edge", {1500, 957, 12, 25}, {400, 300}, {1112, 645}},
      // Above would leave the visible area at the top: pulled down until its
      // top edge is the area's (957 - 900).
      {"too tall for either side", {700, 500, 40, 20}, {400, 900}, {520, 57}},
  };
  for (const Case& c : cases) {
    // Tags any failing expectation with the case's label.
    SCOPED_TRACE(c.what);
    const QPointF origin = originNextTo(topDown(c.anchorBottomUp), c.size, topDown(visibleBottomUp));
    const QRectF back = bottomUp(QRectF(origin, c.size));
    EXPECT_DOUBLE_EQ(back.x(), c.expectedBottomUp.x());
    EXPECT_DOUBLE_EQ(back.y(), c.expectedBottomUp.y());
  }
}

// The numbers here are already top-down. A 1600 x 1000 panel fits nowhere in 1512 x 932. x becomes
// 1512 − 1600 = −88, so the right edges line up, and y is the area's top at 25; the overflow goes
// off the left and the bottom.
TEST(PanelPlacement, APanelLargerThanTheAreaKeepsItsTopAndRightEdgesOnIt) {
  const QRectF visible(0, 25, 1512, 932);
  const QPointF origin = originNextTo(QRectF(700, 0, 40, 25), QSizeF(1600, 1000), visible);
  EXPECT_DOUBLE_EQ(origin.x(), 1512 - 1600);
  EXPECT_DOUBLE_EQ(origin.y(), 25);
}

// Top-down, the area runs from y 25 to 957. So a 300 high frame at y 900 moves up to 957 − 300 =
// 657, and x moves to 1512 − 400 = 1112. A frame larger than the area is cut to the area, and one
// under the minimum grows to it from the same origin.
TEST(PanelPlacement, AStoredFrameIsFittedOntoTheScreen) {
  const QRectF visible(0, 25, 1512, 932);
  const QSizeF minimum(200, 150);
  struct Case {
    const char* what;
    QRectF stored;
    QRectF expected;
  };
  const Case cases[] = {
      {"inside stays", {100, 100, 400, 300}, {100, 100, 400, 300}},
      {"larger than the area is shrunk to it", {-50, 0, 2000, 1200}, {0, 25, 1512, 932}},
      {"off the right and bottom is moved back", {1400, 900, 400, 300}, {1112, 657, 400, 300}},
      {"off the left and top is moved back", {-300, -100, 400, 300}, {0, 25, 400, 300}},
      {"smaller than the minimum is enlarged", {100, 100, 50, 40}, {100, 100, 200, 150}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(clamp(c.stored, minimum, visible), c.expected);
  }
}

TEST(PanelPlacement, FramesAreKeptPerScreenNameAndWholePixelSize) {
  EXPECT_EQ(screenKey(QStringLiteral("Main"), QSizeF(1512, 982)), QStringLiteral("Main@1512x982"));
  EXPECT_EQ(screenKey(QStringLiteral("HDMI-1"), QSizeF(1920.9, 1080.5)), QStringLiteral("HDMI-1@1920x1080"));
  EXPECT_EQ(frameKey(QStringLiteral("Picker"), screenKey(QStringLiteral("Main"), QSizeF(1512, 982))),
            QStringLiteral("Picker.Main@1512x982"));
}

// storedFrame accepts four numbers, or four texts that read as numbers the way an INI file returns
// them. Anything else gives nullopt, including NaN, infinity in either form, and a width or height
// of zero or less.
TEST(PanelPlacement, OnlyFourFiniteNumbersWithAPositiveSizeAreAStoredFrame) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    QVariant value;
    std::optional<QRectF> expected;
  };
  const Case cases[] = {
      {"numbers", QVariantList{10.5, 20.0, 300.0, 200.0}, QRectF(10.5, 20, 300, 200)},
      {"whole numbers", QVariantList{10, 20, 300, 200}, QRectF(10, 20, 300, 200)},
      {"numbers read back as texts", QStringList{"10.5", "-20", "300", "200"}, QRectF(10.5, -20, 300, 200)},
      {"nothing", QVariant(), std::nullopt},
      {"a text", QStringLiteral("10,20,300,200"), std::nullopt},
      {"three numbers", QVariantList{10, 20, 300}, std::nullopt},
      {"five numbers", QVariantList{10, 20, 300, 200, 1}, std::nullopt},
      {"a word among them", QVariantList{10, QStringLiteral("left"), 300, 200}, std::nullopt},
      {"a list among them", QVariantList{10, QVariantList{20}, 300, 200}, std::nullopt},
      {"not a number", QVariantList{nan, 20, 300, 200}, std::nullopt},
      {"infinite", QVariantList{10, 20, inf, 200}, std::nullopt},
      {"infinite as text", QStringList{"10", "20", "inf", "200"}, std::nullopt},
      {"no width", QVariantList{10, 20, 0, 200}, std::nullopt},
      {"negative height", QVariantList{10, 20, 300, -1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(storedFrame(c.value), c.expected);
  }
}

// The writing QSettings lives in its own scope so that destroying it writes the file before a
// second object reads it. The negative x and the fractional values must survive the text round
// trip exactly.
TEST(PanelPlacement, AFrameComesBackFromASettingsFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("settings.ini"));
  const QRectF frame(-1180.25, 40, 420, 310.5);
  {
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(frameKey(QStringLiteral("Picker"), QStringLiteral("Main@1512x982")), storedValue(frame));
  }
  QSettings settings(path, QSettings::IniFormat);
  EXPECT_EQ(storedFrame(settings.value(QStringLiteral("Picker.Main@1512x982"))), frame);
}

// restoredFrame keeps the stored frame while the minimum size fits the area, even exactly (300 x
// 200 in 800 x 600). It gives nullopt, meaning the default placement, when the minimum is one
// pixel too wide (801) or too high (601), or when nothing was stored.
TEST(PanelPlacement, AScreenThatCannotHoldTheMinimumGetsTheDefaultPlacement) {
  const QRectF visible(0, 0, 800, 600);
  const QRectF stored(10, 10, 300, 200);
  EXPECT_EQ(restoredFrame(stored, QSizeF(300, 200), visible), stored);
  EXPECT_EQ(restoredFrame(std::nullopt, QSizeF(300, 200), visible), std::nullopt);
  EXPECT_EQ(restoredFrame(stored, QSizeF(801, 200), visible), std::nullopt);
  EXPECT_EQ(restoredFrame(stored, QSizeF(300, 601), visible), std::nullopt);
}

// The controller on the offscreen screen, its frames in a settings file of
// the test's own.
class PanelController : public ::testing::Test {
 protected:
  // settings is built from dir's path in the initialiser list. This works only because dir is
  // declared first and members are constructed in declaration order.
  PanelController() : settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat) {}

  std::unique_ptr<FloatingPanelController> makePanel(QWidget* content = new QWidget) {
    PanelOptions options;
    options.frameAutosaveKey = QStringLiteral("Picker");
    // Every panel made here starts at 300 x 200 with the autosave name "Picker", which key() and
    // defaultFrame() assume.
    return std::make_unique<FloatingPanelController>(QSize(300, 200), std::nullopt, options, &settings, content);
  }
  QString key() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Uses the full geometry size of the primary screen, not its available area, to build the key.
    return frameKey(QStringLiteral("Picker"), screenKey(screen->name(), QSizeF(screen->geometry().size())));
  }
  QRect defaultFrame() const {
    const QRectF visible(QGuiApplication::primaryScreen()->availableGeometry());
    // The placement a panel gets without a usable stored frame: centred in the available geometry
    // and rounded to whole pixels by toRect.
    return QRectF(centredOrigin(visible, QSizeF(300, 200)), QSizeF(300, 200)).toRect();
  }

  QTemporaryDir dir;
  QSettings settings;
};

TEST_F(PanelController, AStoredFrameComesBackOnItsScreen) {
  settings.setValue(key(), storedValue(QRectF(30, 40, 300, 200)));
  auto controller = makePanel();
  controller->show();
  EXPECT_TRUE(controller->isVisible());
  EXPECT_EQ(controller->panel().geometry(), QRect(30, 40, 300, 200));
  controller->hide();
  EXPECT_FALSE(controller->isVisible());
}

// Each pass starts from a cleared file holding a text, a zero-width list, or no entry at all, next
// to a frame kept for another screen that must not be picked up. Showing, hiding and two toggles
// must leave the entry as it was. Only the move to (60, 70) replaces it, at once and at the
// panel's size.
TEST_F(PanelController, BadEntriesGetTheDefaultPlacementAndStayUntilThePanelMoves) {
  const QVariant entries[] = {QStringLiteral("damaged"), QVariantList{1, 2, 0, 4},
                              // Stored for a screen by another name.
                              QVariant()};
  for (const QVariant& entry : entries) {
    SCOPED_TRACE(entry.toString().toStdString());
    settings.clear();
    // An invalid QVariant stands for no entry, so nothing is written. settings.value then also
    // returns an invalid QVariant, and the comparison below still holds.
    if (entry.isValid()) settings.setValue(key(), entry);
    settings.setValue(QStringLiteral("Picker.Gone@1920x1080"), storedValue(QRectF(5, 5, 300, 200)));
    auto controller = makePanel();
    controller->show();
    EXPECT_EQ(controller->panel().geometry(), defaultFrame());
    controller->hide();
    controller->toggle();
    controller->toggle();
    EXPECT_EQ(settings.value(key()), entry) << "written though the panel never moved";

    controller->show();
    controller->panel().move(60, 70);
    EXPECT_EQ(storedFrame(settings.value(key())), QRectF(60, 70, 300, 200));
    controller->hide();
  }
}

// Two quick resizes must not be written while they happen. The frame appears only after they end,
// polled for up to 2000 ms, and it matches the final 360 x 240 geometry.
TEST_F(PanelController, AResizeIsStoredWhenItEnds) {
  PanelOptions options;
  options.resizable = true;
  options.minSize = QSize(200, 150);
  options.frameAutosaveKey = QStringLiteral("Picker");
  FloatingPanelController controller(QSize(300, 200), std::nullopt, options, &settings, new QWidget);
  controller.show();
  EXPECT_EQ(controller.panel().minimumSize(), QSize(200, 150));
  controller.panel().resize(340, 220);
  controller.panel().resize(360, 240);
  EXPECT_FALSE(settings.contains(key())) << "stored while the resize went on";
  EXPECT_TRUE(QTest::qWaitFor([&] { return settings.contains(key()); }, 2000));
  EXPECT_EQ(storedFrame(settings.value(key())), QRectF(controller.panel().geometry()));
  EXPECT_EQ(controller.panel().size(), QSize(360, 240));
}

TEST_F(PanelController, TheKeyHandlerSeesKeysBeforeThePanelsViews) {
  auto* content = new QWidget;
  auto* field = new QLineEdit(content);
  (new QVBoxLayout(content))->addWidget(field);
  auto controller = makePanel(content);
  QStringList seen;
  // Returns true, taking the key away from the focused field, only for Escape and "x". Every key
  // is recorded first.
  controller->keyHandler = [&](QKeyEvent* event) {
    seen << event->text();
    return event->key() == Qt::Key_Escape || event->text() == QLatin1String("x");
  };
  controller->show();
  field->setFocus();
  QWindow* window = controller->panel().windowHandle();
  ASSERT_NE(window, nullptr);
  // Keys go to the panel's window rather than to the field. So the handler sees a, x and b, while
  // the line edit receives only a and b.
  for (const char key : {'a', 'x', 'b'}) QTest::keyClick(window, key);
  EXPECT_EQ(seen, QStringList({"a", "x", "b"}));
  EXPECT_EQ(field->text(), QStringLiteral("ab"));
}

// Two screens side by side (the suite runs so once more, with the offscreen
// platform's screens from tests/kit/support/two-screens.json).
TEST_F(PanelController, EachScreenKeepsItsOwnFrame) {
  // Skips unless there are at least two screens. The cursor position decides the screen the panel
  // opens on. On the right screen it opens centred, and its move is stored under that screen's
  // key. The left screen then gets a placement inside itself instead of that frame, and going back
  // to the right brings the moved frame back.
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.size() < 2) GTEST_SKIP() << "one screen in this run";
  const QRect left = screens[0]->geometry();
  const QRect right = screens[1]->geometry();
  ASSERT_FALSE(left.intersects(right));
  auto controller = makePanel();

  QCursor::setPos(right.center());
  controller->show();
  EXPECT_TRUE(right.contains(controller->panel().geometry()));
  EXPECT_EQ(controller->panel().geometry().center().x(), right.center().x());
  const QRect moved(right.x() + 100, right.y() + 50, 300, 200);
  controller->panel().move(moved.topLeft());
  controller->hide();
  const QString rightKey = frameKey(QStringLiteral("Picker"), screenKey(screens[1]->name(), QSizeF(right.size())));
  EXPECT_EQ(storedFrame(settings.value(rightKey)), QRectF(moved));

  QCursor::setPos(left.center());
  controller->show();
  EXPECT_TRUE(left.contains(controller->panel().geometry())) << "the other screen's frame was used";
  controller->hide();

  QCursor::setPos(right.center());
  controller->show();
  EXPECT_EQ(controller->panel().geometry(), moved);
  controller->hide();
}

}  // namespace
}  // namespace vuro
