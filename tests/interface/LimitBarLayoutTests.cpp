/*
 * Tests LimitBarLayout and its neighbours as pure values: `make` turns a LimitBarModel and a bar
 * size into rectangles for the solid part, the striped part, the time marker and the reset pill
 * text. Each case builds its model through the helper below, so only the fields under test vary.
 * The tests also check pace symbols, LimitColors and the row geometry. LimitRow places a fixed
 * 132-wide label column before the bar and shrinks a long percentage down to a floor of 0.7.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Tokvane/Usage/LimitBarLayout.hpp"
#include "Tokvane/Usage/LimitColors.hpp"
#include "Tokvane/Usage/LimitRow.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {
namespace {

// A fixed instant, so reset times built from it give the same pill text and marker on every run.
const Date now = Date::fromUnix(1767225600);
const QSizeF bar(200, 22);

// A bar model with exactly the fields given.
LimitBarModel model(double left, std::optional<double> timeLeft, std::optional<std::string> reset = std::nullopt) {
  // The window has no duration and no reset time, so every bar field comes from the assignments
  // below rather than from the window.
  LimitBarModel value(LimitWindow("w", "W", 0, std::nullopt, std::nullopt, LimitSource::live()), now);
  value.leftFraction = left;
  value.timeLeftFraction = timeLeft;
  value.resetText = std::move(reset);
  return value;
}

TEST(LimitBarLayout, SolidPartIsLeftAndStripesCoverTheRest) {
  struct Case {
    double left;
    double solidWidth;
  };
  // Left fractions are clamped to 0..1 before scaling by the 200 width: 1.4 fills the bar, while
  // -0.3 and NaN give no solid part. The stripes always begin where the solid part ends.
  const Case cases[] = {{1, 200}, {0, 0}, {0.25, 50}, {1.4, 200}, {-0.3, 0}, {NAN, 0}};
  for (const auto& c : cases) {
    const auto layout = LimitBarLayout::make(model(c.left, std::nullopt), bar);
    EXPECT_DOUBLE_EQ(layout.remaining.width(), c.solidWidth) << c.left;
    EXPECT_DOUBLE_EQ(layout.used.left(), c.solidWidth) << c.left;
    EXPECT_DOUBLE_EQ(layout.used.width(), 200 - c.solidWidth) << c.left;
    EXPECT_DOUBLE_EQ(layout.remaining.height(), 22);
  }
}

TEST(LimitBarLayout, MarkerIsCentredOnTimeLeftAndStaysInsideTheBar) {
  struct Case {
    std::optional<double> timeLeft;
    std::optional<double> x;
  };
  // The 2-wide marker is centred on timeLeft × 200 and then kept inside the bar. For 0.5 that is
  // 100 - 1 = 99, for 1.0 it is 198 = 200 - 2, and 0.002 gives 0.4 - 1, which is clamped to 0.
  // With no timeLeft there is no marker.
  const Case cases[] = {{0.0, 0.0}, {1.0, 198.0}, {0.5, 99.0}, {0.002, 0.0}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    const auto layout = LimitBarLayout::make(model(0.5, c.timeLeft), bar);
    ASSERT_EQ(layout.marker.has_value(), c.x.has_value());
    if (c.x) {
      EXPECT_DOUBLE_EQ(layout.marker->left(), *c.x);
      EXPECT_DOUBLE_EQ(layout.marker->width(), 2);
      EXPECT_DOUBLE_EQ(layout.marker->height(), 22);
    }
  }
}

TEST(LimitBarLayout, PillCarriesTheArrowAndSitsTwoFromTheTrailingEnd) {
  // A reset text gets the circular-arrow prefix; without one there is no pill at all.
  EXPECT_EQ(LimitBarLayout::make(model(0.5, 0.5, "2h 10m"), bar).pillText, QStringLiteral("\u21BB 2h 10m"));
  EXPECT_EQ(LimitBarLayout::make(model(0.5, std::nullopt), bar).pillText, std::nullopt);
  // For text 40 wide the pill is 52 wide and 18 high (22 - 2 × 2), inset 2 from the top and 2 from
  // the trailing end, so x = 146.
  const QRectF pill = LimitBarLayout::pillRect(bar, 40);
  EXPECT_EQ(pill, QRectF(200 - 2 - 52, 2, 52, 18));
}

TEST(LimitBarLayout, AResetWindowShowsNowAndNoMarker) {
  // The reset time is 5 seconds in the past, so the bar shows "now", no marker, and no striped
  // part, even though the window reports 0.9.
  const LimitWindow reset("w", "Weekly", 0.9, 604800, now - 5, LimitSource::live());
  const auto layout = LimitBarLayout::make(LimitBarModel(reset, now), bar);
  EXPECT_EQ(layout.pillText, QStringLiteral("\u21BB now"));
  EXPECT_FALSE(layout.marker);
  EXPECT_DOUBLE_EQ(layout.used.width(), 0);
}

TEST(LimitBarLayout, StripesRiseAtFortyFiveDegreesFiveApartFromLeftOfTheArea) {
  // Strokes start at x = -height and step 5 to the right. Each goes from the bottom up to x +
  // height at the top. For width 20 that is -22 to 18, nine strokes, so the area's left edge is
  // covered from the first stroke.
  const auto lines = LimitBarLayout::hatchLines(QSizeF(20, 22));
  // x = -22, -17, ..., 18: nine strokes.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines.front(), QLineF(-22, 22, 0, 0));
  EXPECT_EQ(lines.back(), QLineF(18, 22, 40, 0));
  // With width 0 the strokes still run from -22 to -2, which gives five of them.
  EXPECT_TRUE(LimitBarLayout::hatchLines(QSizeF(0, 22)).size() == 5u);
}

TEST(PaceSymbols, EachKnownPaceHasASymbolAndAHelpText) {
  EXPECT_EQ(paceSymbolName(Pace::under), QStringLiteral("gauge.with.dots.needle.33percent"));
  EXPECT_EQ(paceSymbolName(Pace::onPace), QStringLiteral("gauge.with.dots.needle.50percent"));
  EXPECT_EQ(paceSymbolName(Pace::over), QStringLiteral("chart.line.downtrend.xyaxis"));
  EXPECT_EQ(paceSymbolName(Pace::unknown), std::nullopt);
  EXPECT_EQ(paceHelpText(Pace::under), QStringLiteral("Using less than the time elapsed"));
  EXPECT_EQ(paceHelpText(Pace::onPace), QStringLiteral("On pace to last until the reset"));
  EXPECT_EQ(paceHelpText(Pace::over), QStringLiteral("Using faster than the time elapsed"));
  EXPECT_EQ(paceHelpText(Pace::unknown), std::nullopt);
}

TEST(LimitColors, ResolvePerAppearance) {
  EXPECT_EQ(LimitColors::resetPillFill().resolve(Appearance::light), QColor(255, 255, 255));
  // A component of 0.07 becomes lround(17.85) = 18 on the 0–255 scale.
  EXPECT_EQ(LimitColors::resetPillFill().resolve(Appearance::dark).red(), static_cast<int>(std::lround(0.07 * 255)));
  EXPECT_EQ(LimitColors::timeMarker().resolve(Appearance::dark), QColor(Qt::white));
  EXPECT_EQ(LimitColors::timeMarker().resolve(Appearance::light), SystemColors::label().light);
  EXPECT_NEAR(LimitColors::cardFill().resolve(Appearance::dark).alphaF(), 0.035, 0.003);
  EXPECT_EQ(LimitColors::cardFill().resolve(Appearance::light).red(), 0);
  EXPECT_NEAR(LimitColors::cardBorder().resolve(Appearance::light).alphaF(), 0.08, 0.003);
}

TEST(LimitRowGeometry, LabelColumnIs132WideAndTheBarTakesTheRest) {
  LimitRow row({"Session",
                LimitBarModel(LimitWindow("s", "Session", 0.42, 18000, now + 3600, LimitSource::live()), now),
                fixedColor(Qt::red), false});
  // For a 388-wide row: 16 margin, a 132 label, a 12 gap, then the bar to 388 - 16 = 372.
  const auto geometry = row.geometryFor(388);
  EXPECT_DOUBLE_EQ(geometry.label.left(), 16);
  EXPECT_DOUBLE_EQ(geometry.label.width(), 132);
  EXPECT_DOUBLE_EQ(geometry.bar.left(), 16 + 132 + 12);
  EXPECT_DOUBLE_EQ(geometry.bar.right(), 388 - 16);
  EXPECT_DOUBLE_EQ(geometry.bar.height(), 22);
  EXPECT_DOUBLE_EQ(geometry.percentScale, 1);
  ASSERT_TRUE(geometry.paceSymbol);
  EXPECT_LE(geometry.paceSymbol->right(), 16 + 132);
  // The time-left text sits to the right of the percentage, so the two never overlap.
  EXPECT_GT(geometry.left.left(), geometry.percent.right());
}

// A long percentage text is scaled down to fit, but never below 0.7. The second, even longer text
// lands exactly on that floor.
TEST(LimitRowGeometry, AWidePercentageShrinksButNotBelowSevenTenths) {
  LimitBarModel wide(LimitWindow("s", "Session", 0.42, 18000, now + 3600, LimitSource::live()), now);
  wide.percentLeftText = "100000%";
  LimitRow row({"Session", wide, fixedColor(Qt::red), false});
  const auto geometry = row.geometryFor(388);
  EXPECT_LT(geometry.percentScale, 1);
  EXPECT_GE(geometry.percentScale, 0.7);
  wide.percentLeftText = "100000000000%";
  // setValue replaces the model in place, so the next geometryFor call measures the new text.
  row.setValue({"Session", wide, fixedColor(Qt::red), false});
  EXPECT_DOUBLE_EQ(row.geometryFor(388).percentScale, 0.7);
}

TEST(LimitRowGeometry, NoPaceSymbolWithoutAResetTime) {
  // Without a reset time the row shows no pace symbol. The accessible name gives the left share, 1
  // - 0.4 = 60%.
  LimitRow row({"Weekly",
                LimitBarModel(LimitWindow("w", "Weekly", 0.4, 604800, std::nullopt, LimitSource::live()), now),
                fixedColor(Qt::red), false});
  EXPECT_FALSE(row.geometryFor(388).paceSymbol);
  EXPECT_EQ(row.accessibleName(), QStringLiteral("Weekly, 60% left"));
}

}  // namespace
}  // namespace tokvane
