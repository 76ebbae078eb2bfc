// The symbol set, the cache of tinted drawings, and the providers' logos and
// accents.
#include <gtest/gtest.h>

#include <QPainter>
#include <QSvgRenderer>

#include "TokvaneCore/Presentation/ProviderDisplay.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Logos/LogoImage.hpp"
#include "TokvaneQt/Logos/ProviderAccent.hpp"
#include "TokvaneQt/Symbols/SymbolCache.hpp"
#include "TokvaneQt/Symbols/SymbolSet.hpp"
#include "TokvaneQt/Symbols/TemplateImage.hpp"

namespace tokvane {
namespace {

// Every opaque pixel is `tint`; false when none is.
bool onlyTinted(const QImage& image, const QColor& tint) {
  // Starts false so that an image with no fully opaque pixel fails rather than passing with
  // nothing checked.
  bool sawTint = false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // Antialiased edge pixels are partly transparent and skipped; only pixels with alpha 255
      // must match.
      if (pixel.alpha() != 255) continue;
      // rgb() drops alpha, so only the colour channels are compared.
      if (pixel.rgb() != tint.rgb()) return false;
      sawTint = true;
    }
  }
  return sawTint;
}

// The smallest rectangle around the pixels that are not transparent.
QRect inkBounds(const QImage& image) {
  // A null QRect united with a 1x1 one gives that one, so the bounds grow from nothing, and an
  // image with no ink gives an empty rectangle.
  QRect bounds;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Any non-zero alpha counts as ink, faint antialiased fringes included.
      if (image.pixelColor(x, y).alpha() > 0) bounds |= QRect(x, y, 1, 1);
    }
  }
  return bounds;
}

TEST(Theme, SymbolsRenderTintedAndUnknownOnesAreNull) {
  ASSERT_TRUE(SymbolSet::has("arrow.clockwise"));
  // A logical 16x16 at ratio 2.0 gives 32x32 device pixels.
  QImage image = SymbolCache::symbol("arrow.clockwise", QSizeF(16, 16), QColor(255, 0, 0), 2.0);
  ASSERT_EQ(image.size(), QSize(32, 32));
  bool sawTint = false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() == 255) {
        EXPECT_EQ(pixel, QColor(255, 0, 0));
        sawTint = true;
      }
    }
  }
  EXPECT_TRUE(sawTint);
  EXPECT_FALSE(SymbolSet::has("no.such.symbol"));
  // An unknown name gives a null image, not a placeholder drawing.
  EXPECT_TRUE(SymbolCache::symbol("no.such.symbol", QSizeF(16, 16), Qt::black).isNull());
}

TEST(SymbolSet, HoldsEveryDrawingTheProgramsName) {
  for (const char* name :
       {"arrow.clockwise", "arrow.clockwise.widget", "chart.line.downtrend.xyaxis", "gauge.with.dots.needle.33percent",
        "gauge.with.dots.needle.50percent", "gauge.with.dots.needle.67percent",
        "gauge.with.dots.needle.67percent.widget", "gearshape", "info.circle",
        // The settings window's.
        "gearshape.fill", "square.stack.3d.up.fill", "info.circle.fill", "globe", "sparkles", "envelope.fill",
        "magnifyingglass", "xmark.circle.fill", "checkmark.circle.fill", "lock.shield", "chevron.up", "chevron.down",
        // The first-run window's.
        "circle.dashed", "key.fill", "rectangle.on.rectangle"}) {
    // A name that is present but holds broken SVG would pass has() and fail here on isValid().
    EXPECT_TRUE(SymbolSet::has(name)) << name;
    EXPECT_TRUE(QSvgRenderer(SymbolSet::svg(name)).isValid()) << name;
  }
  // appSymbolName is turned into a QString from its data and its size, so no terminating NUL is
  // needed.
  EXPECT_TRUE(SymbolSet::has(QString::fromLatin1(appSymbolName.data(), static_cast<qsizetype>(appSymbolName.size()))));
  EXPECT_TRUE(SymbolSet::svg("no.such.symbol").isEmpty());
  // The widgets' drawings are glyphs of their own, not copies.
  EXPECT_NE(SymbolSet::svg("arrow.clockwise"), SymbolSet::svg("arrow.clockwise.widget"));
  EXPECT_NE(SymbolSet::svg("gauge.with.dots.needle.67percent"),
            SymbolSet::svg("gauge.with.dots.needle.67percent.widget"));
}

TEST(SymbolCache, OneRenderingPerNameSizeTintAndRatio) {
  const QImage first = SymbolCache::symbol("gearshape", QSizeF(16, 16), Qt::black, 1.0);
  // Equal cache keys mean the second call handed back the same image, not a new rendering.
  EXPECT_EQ(SymbolCache::symbol("gearshape", QSizeF(16, 16), Qt::black, 1.0).cacheKey(), first.cacheKey());
  const struct {
    const char* what;
    QImage image;
    QSize pixels;
  } others[] = {
      {"another symbol", SymbolCache::symbol("info.circle", QSizeF(16, 16), Qt::black, 1.0), QSize(16, 16)},
      {"another size", SymbolCache::symbol("gearshape", QSizeF(12, 12), Qt::black, 1.0), QSize(12, 12)},
      {"another tint", SymbolCache::symbol("gearshape", QSizeF(16, 16), Qt::red, 1.0), QSize(16, 16)},
      {"another ratio", SymbolCache::symbol("gearshape", QSizeF(16, 16), Qt::black, 2.0), QSize(32, 32)},
  };
  // Each entry differs from the first in exactly one of name, size, tint and ratio, and must get
  // its own image with the expected device size.
  for (const auto& other : others) {
    EXPECT_NE(other.image.cacheKey(), first.cacheKey()) << other.what;
    EXPECT_EQ(other.image.size(), other.pixels) << other.what;
  }
  // others[2] is the red rendering, so red must replace black on every opaque pixel.
  EXPECT_TRUE(onlyTinted(others[2].image, Qt::red));
  EXPECT_EQ(others[3].image.devicePixelRatio(), 2.0);
}

TEST(SymbolCache, DevicePixelsCoverTheLogicalSize) {
  EXPECT_EQ(SymbolCache::coveringPixels(QSizeF(16, 16), 1.0), QSize(16, 16));
  // coveringPixels rounds logical size times ratio up: 11 x 1.25 = 13.75 gives 14, and 12 x 1.25 =
  // 15 exactly.
  EXPECT_EQ(SymbolCache::coveringPixels(QSizeF(11, 12), 1.25), QSize(14, 15));
  // 13 x 1.75 = 22.75, rounded up to 23.
  EXPECT_EQ(SymbolCache::coveringPixels(QSizeF(13, 13), 1.75), QSize(23, 23));
  // A zero width gives a null image rather than one pixel.
  EXPECT_TRUE(SymbolCache::symbol("gearshape", QSizeF(0, 16), Qt::black).isNull());
}

TEST(SymbolCache, PaintsIntoTheRectangleOnly) {
  QImage canvas(40, 40, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    // Painted at (10, 20) with 16 px sides on a ratio-1 canvas; every inked pixel must fall inside
    // that rectangle.
    SymbolCache::paint(painter, "gearshape", QRectF(10, 20, 16, 16), Qt::blue);
  }
  const QRect ink = inkBounds(canvas);
  EXPECT_TRUE(QRect(10, 20, 16, 16).contains(ink))
      << ink.x() << "," << ink.y() << " " << ink.width() << "x" << ink.height();
  // A width above 12 rules out a drawing shrunk far inside its rectangle.
  EXPECT_GT(ink.width(), 12);
  EXPECT_TRUE(onlyTinted(canvas, Qt::blue));
}

TEST(TemplateImage, DrawsCentredAtTheScaleAndTintsItsShapes) {
  QSvgRenderer renderer(SymbolSet::svg("gearshape"));
  const QImage whole = TemplateImage::draw(renderer, QSize(64, 64));
  // The third argument scales the drawing about its centre: at 0.5 on 64x64 the ink stays within
  // the middle 32x32, from 16 to 48.
  const QImage half = TemplateImage::draw(renderer, QSize(64, 64), 0.5);
  ASSERT_EQ(half.size(), QSize(64, 64));
  EXPECT_TRUE(QRect(16, 16, 32, 32).contains(inkBounds(half)));
  // Unscaled, the gear spans more than 48 of the 64 pixels.
  EXPECT_GT(inkBounds(whole).width(), 48);
  EXPECT_TRUE(onlyTinted(TemplateImage::tinted(whole, QColor(0, 128, 0)), QColor(0, 128, 0)));

  // A renderer of text that is not SVG is invalid; draw still returns an image of the asked size,
  // with no ink in it.
  QSvgRenderer nothing(QByteArray("not svg"));
  const QImage empty = TemplateImage::draw(nothing, QSize(8, 8));
  EXPECT_EQ(empty.size(), QSize(8, 8));
  EXPECT_TRUE(inkBounds(empty).isEmpty());
  // Tinting a null image gives a null image.
  EXPECT_TRUE(TemplateImage::tinted(QImage(), Qt::red).isNull());
}

TEST(LogoImage, DrawnAtItsOwnSizeTheNearestWholePixels) {
  const struct {
    qreal side;
    qreal ratio;
    int pixels;
  } cases[] = {{11, 1.0, 11}, {11, 2.0, 22}, {13, 1.75, 23}, {11, 1.75, 19}, {0.1, 1.0, 1}};
  for (const auto& c : cases) {
    const QImage image = LogoImage::image(ProviderID::claude, c.side, Qt::black, c.ratio);
    EXPECT_EQ(image.size(), QSize(c.pixels, c.pixels)) << c.side << " at " << c.ratio;
    // The image keeps the ratio it was asked for, so it paints at its logical size.
    EXPECT_EQ(image.devicePixelRatio(), c.ratio);
  }
  // Every provider's logo is checked to take the tint on each of its opaque pixels.
  for (ProviderID provider : {ProviderID::claude, ProviderID::codex, ProviderID::grok, ProviderID::cursor}) {
    EXPECT_TRUE(onlyTinted(LogoImage::image(provider, 16, QColor(200, 0, 0), 1.0), QColor(200, 0, 0)))
        << static_cast<int>(provider);
  }
}

TEST(LogoImage, PaintedLogosCoverTheirRectangle) {
  // The canvas is sized in device pixels for 30 logical pixels at ratio 1.75; setting the ratio
  // makes the painter work in logical coordinates.
  QImage canvas(QSize(30, 30) * 1.75, QImage::Format_ARGB32_Premultiplied);
  canvas.setDevicePixelRatio(1.75);
  canvas.fill(Qt::transparent);
  {
    QPainter painter(&canvas);
    // The rectangle starts at logical (4, 4), which is 4 x 1.75 = 7 in device pixels, hence the
    // (7, 7) corner expected below.
    LogoImage::paint(painter, ProviderID::codex, QRectF(4, 4, 11, 11), Qt::black);
  }
  // The image behind it is 20 device pixels (11 x 1.75 rounded up), and the
  // painting stays inside the rectangle.
  const QRect ink = inkBounds(canvas);
  EXPECT_FALSE(ink.isEmpty());
  EXPECT_TRUE(QRect(7, 7, 20, 20).contains(ink));
}

TEST(ProviderAccent, FixedColoursOrTheLabelRolesAtTheAccentsOpacity) {
  // The fixed colour the rgb accents below should produce, fully opaque.
  const QColor clay = QColor::fromRgbF(0.85f, 0.47f, 0.34f);
  QColor halfClay = clay;
  halfClay.setAlphaF(0.5f);
  QColor halfLabelLight = SystemColors::label().light;
  // A label accent at half opacity multiplies the label colour's own alpha by 0.5 rather than
  // replacing it.
  halfLabelLight.setAlphaF(halfLabelLight.alphaF() * 0.5f);
  const struct {
    const char* what;
    AccentColor accent;
    DynamicColor expected;
  } cases[] = {
      {"rgb", AccentColor::rgb(0.85, 0.47, 0.34), fixedColor(clay)},
      {"rgb at half", AccentColor::rgb(0.85, 0.47, 0.34, 0.5), fixedColor(halfClay)},
      {"rgb past opaque", AccentColor::rgb(0.85, 0.47, 0.34, 3), fixedColor(clay)},
      {"primary", AccentColor::primary(), SystemColors::label()},
      {"secondary", AccentColor::secondary(), SystemColors::secondaryLabel()},
  };
  // Opacities are clamped: 3 gives the opaque colour, and the -1 case below gives alpha 0.
  for (const auto& c : cases) EXPECT_EQ(accentColor(c.accent), c.expected) << c.what;
  AccentColor halfPrimary = AccentColor::primary();
  halfPrimary.opacity = 0.5;
  // Only the light variant is compared, as its full rgba including alpha.
  EXPECT_EQ(accentColor(halfPrimary).light.rgba(), halfLabelLight.rgba());
  EXPECT_TRUE(accentColor(AccentColor::rgb(1, 0, 0, -1)).light.alpha() == 0);
}

TEST(ProviderAccent, EachProvidersAccent) {
  EXPECT_EQ(accentColor(ProviderID::claude).resolve(Appearance::dark).name(), QStringLiteral("#d97757"));
  // Equal light and dark variants mean this accent is one fixed colour, not one that follows the
  // appearance.
  EXPECT_EQ(accentColor(ProviderID::claude).light, accentColor(ProviderID::claude).dark);
  // These providers have no colour of their own and take the label colours instead.
  EXPECT_EQ(accentColor(ProviderID::codex), SystemColors::label());
  EXPECT_EQ(accentColor(ProviderID::grok), SystemColors::secondaryLabel());
  EXPECT_EQ(accentColor(ProviderID::cursor), SystemColors::secondaryLabel());
}

}  // namespace
}  // namespace tokvane
