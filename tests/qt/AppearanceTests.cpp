// The appearance: palettes, the system colours, fonts and the colour-scheme
// setting.
#include <gtest/gtest.h>

#include <QDBusVariant>

#include "TokvaneQt/Appearance/Appearance.hpp"
#include "TokvaneQt/Appearance/ColorScheme.hpp"
#include "TokvaneQt/Appearance/ColorSchemePortal.hpp"
#include "TokvaneQt/Appearance/Contrast.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/PaletteColors.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"

namespace tokvane {
namespace {

// paletteFor and appearanceOf must round-trip for both appearances: the palette built for one
// reads back as that one.
TEST(Theme, PaletteOfEachAppearanceReadsBackAsThatAppearance) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    EXPECT_EQ(appearanceOf(paletteFor(appearance)), appearance);
  }
}

// resolve is called with an Appearance and with a palette; given the dark palette it must yield
// the same dark value an Appearance::dark would.
TEST(Theme, DynamicColorResolvesPerAppearance) {
  DynamicColor red = SystemColors::red();
  EXPECT_EQ(red.resolve(Appearance::light), QColor(255, 59, 48));
  EXPECT_EQ(red.resolve(paletteFor(Appearance::dark)), QColor(255, 69, 58));
}

// The expected ratios match the WCAG form (L1 + 0.05) / (L2 + 0.05) with the lighter luminance on
// top, so order does not matter: black on white is 1.05 / 0.05 = 21. A translucent text is first
// laid over the surface and the surface's own alpha is ignored, so half black over white, opaque
// or fully transparent, both come out as a grey near 4.0.
TEST(Theme, ContrastIsTheRatioOfRelativeLuminances) {
  const struct {
    QColor text;
    QColor surface;
    double ratio;
  } cases[] = {
      {Qt::black, Qt::white, 21},
      {Qt::white, Qt::black, 21},  // either way round
      {QColor(118, 118, 118), Qt::white, 4.54},
      {QColor(0, 122, 255), Qt::white, 4.02},
      {QColor(255, 149, 0), Qt::white, 2.20},
      {QColor(0, 0, 0, 0), QColor(30, 30, 32), 1},             // a transparent text is the surface
      {QColor(0, 0, 0, 128), Qt::white, 4.00},                 // half black shows as mid grey
      {QColor(0, 0, 0, 128), QColor(255, 255, 255, 0), 4.00},  // the surface counts as opaque
  };
  for (const auto& c : cases) {
    // The 0.01 tolerance absorbs rounding in the two-decimal expectations; the message names both
    // colours as #AARRGGBB so a failing row can be found.
    EXPECT_NEAR(Contrast::ratio(c.text, c.surface), c.ratio, 0.01)
        << c.text.name(QColor::HexArgb).toStdString() << " on " << c.surface.name(QColor::HexArgb).toStdString();
  }
  // Fully transparent over a surface yields the surface unchanged, and fully opaque yields the
  // colour itself unchanged.
  EXPECT_EQ(Contrast::over(QColor(0, 0, 0, 0), QColor(12, 34, 56)), QColor(12, 34, 56));
  EXPECT_EQ(Contrast::over(QColor(10, 20, 30), QColor(200, 200, 200)), QColor(10, 20, 30));
}

// pixelSize is read because Qt reports -1 there for a point-sized font, so 13 proves the size was
// set in pixels.
TEST(Theme, FontsArePixelSized) {
  QFont font = Fonts::system(13, QFont::DemiBold);
  EXPECT_EQ(font.pixelSize(), 13);
  EXPECT_EQ(font.weight(), QFont::DemiBold);
}

// Lightness 127 is dark and 128 light, so these rows pin the threshold from both sides; only
// Window is set, on an otherwise default palette.
TEST(Theme, TheWindowsLightnessDecidesTheAppearance) {
  const struct {
    QColor window;
    Appearance expected;
  } cases[] = {{QColor(0, 0, 0), Appearance::dark},        {QColor(127, 127, 127), Appearance::dark},
               {QColor(128, 128, 128), Appearance::light}, {QColor(236, 236, 236), Appearance::light},
               {QColor(50, 50, 50), Appearance::dark},     {QColor(255, 255, 255), Appearance::light}};
  for (const auto& c : cases) {
    QPalette palette;
    palette.setColor(QPalette::Window, c.window);
    EXPECT_EQ(appearanceOf(palette), c.expected) << c.window.name().toStdString();
  }
}

// Each field has distinct channel values so a colour landing in the wrong role shows up, and
// placeholder and disabledText carry alpha so a dropped alpha channel fails too.
TEST(PaletteColors, EachColourGoesToItsRoles) {
  PaletteColors colors;
  colors.window = QColor(1, 2, 3);
  colors.base = QColor(4, 5, 6);
  colors.text = QColor(7, 8, 9);
  colors.button = QColor(10, 11, 12);
  colors.highlight = QColor(13, 14, 15);
  colors.placeholder = QColor(16, 17, 18, 100);
  colors.disabledText = QColor(19, 20, 21, 50);
  const QPalette palette = colors.palette();
  const struct {
    QPalette::ColorRole role;
    QColor expected;
  } roles[] = {
      {QPalette::Window, colors.window},
      {QPalette::AlternateBase, colors.window},
      {QPalette::Base, colors.base},
      {QPalette::WindowText, colors.text},
      {QPalette::Text, colors.text},
      {QPalette::ButtonText, colors.text},
      {QPalette::Button, colors.button},
      {QPalette::Highlight, colors.highlight},
      {QPalette::HighlightedText, QColor(Qt::white)},
      {QPalette::PlaceholderText, colors.placeholder},
  };
  // Both the Active and Inactive groups must carry each colour, so the palette looks the same
  // whether or not its window has focus; HighlightedText is plain white whatever the fields hold.
  for (const auto& r : roles) {
    EXPECT_EQ(palette.color(QPalette::Active, r.role), r.expected) << r.role;
    EXPECT_EQ(palette.color(QPalette::Inactive, r.role), r.expected) << r.role;
  }
  // In the Disabled group only the three text roles are checked, and each takes disabledText.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    EXPECT_EQ(palette.color(QPalette::Disabled, role), colors.disabledText) << role;
  }
}

// Text, PlaceholderText and Mid must be fully opaque in both appearances, tooltips reuse Base and
// Text, and disabled text reuses the placeholder colour.
TEST(PaletteColors, TheTrayPaletteIsOpaqueTextOverTheSystemColours) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    const QPalette palette = paletteFor(appearance);
    EXPECT_EQ(palette.color(QPalette::Window), SystemColors::windowBackground().resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::Base), SystemColors::controlBackground().resolve(appearance));
    for (auto role : {QPalette::Text, QPalette::PlaceholderText, QPalette::Mid}) {
      EXPECT_EQ(palette.color(role).alpha(), 255) << role;
    }
    EXPECT_EQ(palette.color(QPalette::Link), SystemColors::link().resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::Highlight), SystemColors::selectedContentBackground().resolve(appearance));
    EXPECT_EQ(palette.color(QPalette::ToolTipBase), palette.color(QPalette::Base));
    EXPECT_EQ(palette.color(QPalette::ToolTipText), palette.color(QPalette::Text));
    EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::Text), palette.color(QPalette::PlaceholderText));
  }
  // Black at 85 % over the light window, white at 85 % over the dark one.
  EXPECT_EQ(paletteFor(Appearance::light).color(QPalette::Text).rgb(), qRgb(35, 35, 35));
  EXPECT_EQ(paletteFor(Appearance::dark).color(QPalette::Text).rgb(), qRgb(224, 224, 224));
}

// An explicit setting wins over the desktop palette: 1 gives dark even on a light palette and 2
// light on a dark one, while 0, a missing value and the unknown 7 fall back to the palette's own
// appearance.
TEST(ColorScheme, TheSettingDecidesAndThePaletteFillsIn) {
  const QPalette light = paletteFor(Appearance::light);
  const QPalette dark = paletteFor(Appearance::dark);
  struct Case {
    std::optional<uint32_t> scheme;
    const QPalette& desktop;
    Appearance expected;
  };
  for (const Case& c :
       {Case{1u, light, Appearance::dark}, Case{2u, dark, Appearance::light}, Case{0u, dark, Appearance::dark},
        Case{0u, light, Appearance::light}, Case{std::nullopt, dark, Appearance::dark},
        Case{std::nullopt, light, Appearance::light}, Case{7u, dark, Appearance::dark}}) {
    // The message prints -1 for a missing setting.
    EXPECT_EQ(appearanceForColorScheme(c.scheme, c.desktop), c.expected) << (c.scheme ? int(*c.scheme) : -1);
  }
}

// Alone, colorSchemeAppearance answers only for 1 and 2; every other value, and no value, yields
// nullopt so a caller can fall back to something else.
TEST(ColorScheme, OnlyDarkAndLightStateAnAppearance) {
  const struct {
    std::optional<uint32_t> scheme;
    std::optional<Appearance> expected;
  } cases[] = {{1u, Appearance::dark},
               {2u, Appearance::light},
               {0u, std::nullopt},
               {3u, std::nullopt},
               {std::nullopt, std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(colorSchemeAppearance(c.scheme), c.expected);
}

TEST(PortalColourScheme, NumbersWrappedOrNot) {
  // twice is a QDBusVariant nested inside another; unwrap must peel both layers to reach the 1
  // inside.
  const QVariant twice = QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
  const struct {
    QVariant value;
    std::optional<Appearance> appearance;
  } cases[] = {
      {QVariant(1u), Appearance::dark},
      {QVariant(2u), Appearance::light},
      {QVariant(0u), std::nullopt},
      {QVariant(7u), std::nullopt},
      {QVariant(QStringLiteral("dark")), std::nullopt},
      {QVariant(), std::nullopt},
      {twice, Appearance::dark},
      {QVariant::fromValue(QDBusVariant(QVariant(2u))), Appearance::light},
  };
  // Whatever the raw value, a string, an empty QVariant or an unknown number must all end as no
  // appearance rather than a guess.
  for (const auto& c : cases) EXPECT_EQ(colorSchemeAppearance(ColorSchemePortal::unwrap(c.value)), c.appearance);
}

}  // namespace
}  // namespace tokvane
