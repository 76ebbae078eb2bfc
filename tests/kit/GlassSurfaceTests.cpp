/*
 * Checks the glass surface kit on a desktop with neither glass nor a compositor. Covered here are
 * the fallback radius and shadow margin, and the small rounded-rectangle mask with its cap insets,
 * which is redrawn sharply at the painter's pixel ratio. Floating, wrapped and configured surfaces
 * must keep their content filling them, cut only their corners and stay opaque. The card's border
 * inset and the primary and secondary button styles are checked as well. A floating shadow
 * container must draw a downward shadow only outside its inset rectangle.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "VuroDesktop/Compositor.hpp"
#include "VuroTheme/GlassSurface.hpp"

namespace vuro {
namespace {

// Under the test desktop, glass is unavailable, so the fallbacks apply: a corner radius of 14 and
// no shadow margin.
TEST(GlassSurface, TheDesktopTakesTheBranchWithoutGlass) {
  EXPECT_FALSE(GlassSurface::isAvailable());
  EXPECT_DOUBLE_EQ(GlassSurface::panelCornerRadius(), 14.0);
  EXPECT_DOUBLE_EQ(GlassSurface::floatingShadowMargin(), 0.0);
}

TEST(GlassSurface, TheMaskIsASmallStretchableRoundedRectangle) {
  // A radius of 0 checks the smallest mask: a single pixel with zero insets, for which the corner
  // test is skipped.
  for (qreal radius : {14.0, 22.0, 0.0}) {
    const MaskImage mask = GlassSurface::maskImage(radius);
    // The mask is two corners plus one stretchable middle pixel; for example, radius 14 gives a 29
    // by 29 image with 14 pixel cap insets on every side.
    const int side = 2 * int(radius) + 1;
    EXPECT_EQ(mask.size(), QSize(side, side));
    EXPECT_EQ(mask.capInsets, QMargins(int(radius), int(radius), int(radius), int(radius)));
    EXPECT_EQ(qAlpha(mask.image.pixel(side / 2, side / 2)), 255);
    EXPECT_EQ(qAlpha(mask.image.pixel(side / 2, 0)), 255);  // the straight edge is full
    if (radius > 0) {
      EXPECT_EQ(qAlpha(mask.image.pixel(0, 0)), 0);  // the corner is cut
    }
  }
}

TEST(GlassSurface, TheMaskIsDrawnAfreshAtThePaintersResolution) {
  const MaskImage mask = GlassSurface::maskImage(14);
  // The target is 29 by 29 logical pixels at device pixel ratio 2, so 58 by 58 real pixels, the
  // same size as the radius 14 mask drawn at 2x.
  QImage target(QSize(29, 29) * 2, QImage::Format_ARGB32_Premultiplied);
  target.setDevicePixelRatio(2);
  target.fill(Qt::transparent);
  {
    QPainter painter(&target);
    mask.draw(painter, QRect(0, 0, 29, 29));
  }
  // Not the 1x image scaled up: the same as one drawn at 2x.
  const QImage sharp = MaskImage::roundedRect(14, 2).image;
  // worst holds the largest per-pixel alpha difference over all 58 by 58 pixels, and it must not
  // exceed 2.
  int worst = 0;
  for (int y = 0; y < 58; ++y) {
    for (int x = 0; x < 58; ++x) {
      worst = std::max(worst, std::abs(qAlpha(target.pixel(x, y)) - qAlpha(sharp.pixel(x, y))));
    }
  }
  EXPECT_LE(worst, 2);
}

TEST(GlassSurface, AFloatingPanelIsItsMaskedSurfaceWithTheWindowsShadow) {
  auto* content = new QLabel(QStringLiteral("content"));
  const auto floating = GlassSurface::floating(content, QSize(300, 200), 22);
  // owner takes the returned view, so it is deleted at the end of the test.
  std::unique_ptr<QWidget> owner(floating.view);
  EXPECT_EQ(floating.size, QSize(300, 200));
  EXPECT_TRUE(floating.wantsWindowShadow);
  auto* view = qobject_cast<VisualEffectView*>(floating.view);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->size(), QSize(300, 200));
  EXPECT_EQ(view->content(), content);
  EXPECT_EQ(content->geometry(), QRect(0, 0, 300, 200));
  ASSERT_TRUE(view->maskImage().has_value());
  // The view's mask must equal a freshly made mask of the same radius, 22.
  EXPECT_EQ(*view->maskImage(), GlassSurface::maskImage(22));

  // The content keeps filling the surface when it is resized.
  view->show();
  view->resize(320, 240);
  EXPECT_EQ(content->geometry(), QRect(0, 0, 320, 240));
}

TEST(GlassSurface, AMaskedSurfaceIsCutAtItsCornersOnly) {
  // The last argument asks for the rounded mask; with false, the second wrap below carries no mask
  // at all. The content is hidden so that only the surface's own background is rendered.
  auto* view = GlassSurface::wrap(new QWidget, QSize(60, 40), 10, true);
  std::unique_ptr<QWidget> owner(view);
  view->content()->hide();
  QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  // DrawWindowBackground renders the view's background, so the corner pixels show the cut and the
  // middle shows the material.
  view->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(image.pixel(59, 39)), 0);
  EXPECT_EQ(qAlpha(image.pixel(30, 20)), 255);  // opaque: the window is not translucent
  EXPECT_EQ(qAlpha(image.pixel(30, 0)), 255);

  auto* square = GlassSurface::wrap(new QWidget, QSize(60, 40), 10, false);
  std::unique_ptr<QWidget> squareOwner(square);
  EXPECT_FALSE(square->maskImage().has_value());
}

TEST(GlassSurface, TheMaterialIsTranslucentOnlyInATranslucentWindow) {
  QPalette palette;
  // The second argument says whether the window is translucent. An opaque window gets full alpha;
  // a translucent one gets less, over the same Window colour, since rgb() ignores alpha.
  EXPECT_EQ(VisualEffectView::materialColor(palette, false).alpha(), 255);
  EXPECT_LT(VisualEffectView::materialColor(palette, true).alpha(), 255);
  EXPECT_EQ(VisualEffectView::materialColor(palette, true).rgb(), palette.color(QPalette::Window).rgb());
}

TEST(GlassSurface, ConfigureInstallsTheContentOnAMovableSurfaceOfTheGivenSize) {
  QWidget window;
  auto* content = new QLabel(QStringLiteral("Welcome"));
  // configure sizes the window, puts the content in a VisualEffectView child that fills it, and
  // makes that view move the window; no mask is set.
  GlassSurface::configure(window, content, QSize(500, 400));
  window.show();
  EXPECT_EQ(window.size(), QSize(500, 400));
  auto* view = qobject_cast<VisualEffectView*>(content->parentWidget());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->parentWidget(), &window);
  EXPECT_EQ(view->geometry(), QRect(0, 0, 500, 400));
  EXPECT_EQ(content->geometry(), QRect(0, 0, 500, 400));
  EXPECT_TRUE(view->movesWindow());
  EXPECT_FALSE(view->maskImage().has_value());
  // No compositor offscreen: the window stays opaque.
  EXPECT_FALSE(Compositor::isRunning());
  EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
}

TEST(GlassSurface, TheCardsBorderLiesInsideItsShape) {
  const QRectF bounds(0, 0, 100, 50);
  EXPECT_EQ(VuroCard::fillRect(bounds), bounds);
  // The border is inset by 0.375 on every side, so 100 by 50 becomes 99.25 by 49.25, while the
  // fill keeps the full bounds.
  EXPECT_EQ(VuroCard::borderRect(bounds), QRectF(0.375, 0.375, 99.25, 49.25));
  std::unique_ptr<VuroCard> card(GlassSurface::vuroCard(new QLabel(QStringLiteral("x")), 12));
  EXPECT_DOUBLE_EQ(card->cornerRadius(), 12);
}

TEST(GlassSurface, ThePrimaryButtonIsFilledWithTheAccentAndIsTheDefault) {
  QPushButton primary(QStringLiteral("Continue"));
  QPushButton secondary(QStringLiteral("Back"));
  GlassSurface::primaryGlassButtonStyle(primary);
  GlassSurface::secondaryGlassButtonStyle(secondary);
  // Only the primary button becomes the default button; the secondary is neither default nor flat.
  EXPECT_TRUE(primary.isDefault());
  // The accent, darkened for the style to draw its face from.
  EXPECT_EQ(primary.palette().color(QPalette::Button), primary.palette().color(QPalette::Highlight).darker(200));
  // The title takes HighlightedText, the palette's text colour for the accent.
  EXPECT_EQ(primary.palette().color(QPalette::ButtonText), primary.palette().color(QPalette::HighlightedText));
  EXPECT_FALSE(secondary.isDefault());
  EXPECT_FALSE(secondary.isFlat());
}

}  // namespace
}  // namespace vuro

namespace vuro {
namespace {

// Reads alpha at a logical point, scaling by the image's pixel ratio; for example, (178, 232) at
// ratio 2 reads pixel (356, 464).
int alphaAt(const QImage& image, qreal x, qreal y) {
  const qreal ratio = image.devicePixelRatio();
  return qAlpha(image.pixel(int(x * ratio), int(y * ratio)));
}

// Renders a widget into a transparent image twice its size at pixel ratio 2, so the tests can
// address it in logical coordinates through alphaAt.
QImage rendered(QWidget& widget) {
  QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image;
}

TEST(FloatingShadowContainer, TheShadowLiesAroundTheInsetRectangleAndNeverInsideIt) {
  // A 356 by 256 container with margin 28 and radius 22: the shadow's rectangle is the container
  // inset by 28 on each side, 300 by 200 at (28, 28).
  FloatingShadowContainer container(QRect(0, 0, 356, 256), 28, 22);
  EXPECT_EQ(container.shadowPath().boundingRect(), QRectF(28, 28, 300, 200));
  // OddEvenFill makes the mask a ring that excludes the inset rectangle, so the centre (178, 128)
  // is outside it and the margin point (10, 128) is inside.
  EXPECT_EQ(container.shadowMask().fillRule(), Qt::OddEvenFill);
  EXPECT_FALSE(container.shadowMask().contains(QPointF(178, 128)));
  EXPECT_TRUE(container.shadowMask().contains(QPointF(10, 128)));

  const QImage image = rendered(container);
  EXPECT_EQ(alphaAt(image, 178, 128), 0);  // under the surface: nothing
  EXPECT_EQ(alphaAt(image, 40, 40), 0);
  // 232 lies 4 below the rectangle's bottom edge at 228; 24 lies 4 above its top edge at 28.
  const int below = alphaAt(image, 178, 232);  // just under the bottom edge
  const int above = alphaAt(image, 178, 24);   // just over the top edge
  EXPECT_GT(below, 0);
  EXPECT_GT(below, above);  // cast downwards
  // int(0.28 * 255) is 71, so with one added for rounding the shadow's alpha there is at most 72.
  EXPECT_LE(below, int(0.28 * 255) + 1);
  EXPECT_EQ(alphaAt(image, 1, 1), 0);  // faded out at the far corner
}

TEST(FloatingShadowContainer, ResizingKeepsTheRectangleTheMarginInside) {
  FloatingShadowContainer container(QRect(0, 0, 356, 256), 28, 22);
  container.resize(500, 300);
  container.show();
  // After the resize to 500 by 300, the rectangle follows: 500 - 56 = 444 wide and 300 - 56 = 244
  // high, still at (28, 28).
  EXPECT_EQ(container.shadowPath().boundingRect(), QRectF(28, 28, 444, 244));
  EXPECT_DOUBLE_EQ(container.margin(), 28);
  EXPECT_DOUBLE_EQ(container.cornerRadius(), 22);
  const QImage image = rendered(container);
  EXPECT_EQ(alphaAt(image, 250, 150), 0);
  // 276 lies 4 below the new bottom edge at 28 + 244 = 272, so some shadow must show there.
  EXPECT_GT(alphaAt(image, 250, 276), 0);
}

}  // namespace
}  // namespace vuro
