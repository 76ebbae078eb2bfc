// Dark and light: the widgets' colours.

#include <gtest/gtest.h>

#include "TokvaneQt/Appearance/Contrast.hpp"
#include "TokvaneWidgets/Theme/WidgetColors.hpp"

namespace tokvane::widgets {
namespace {

TEST(WidgetColours, PaletteRoundTripAndAccents) {
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    EXPECT_EQ(appearanceOf(WidgetColors::palette(appearance)), appearance);
  }
  const WidgetColors light = WidgetColors::of(Appearance::light);
  EXPECT_EQ(light.accent(ProviderID::claude).name(), QStringLiteral("#d97757"));
  EXPECT_EQ(light.accent(ProviderID::codex), light.primary);
  EXPECT_EQ(light.accent(ProviderID::grok), light.secondary);
  EXPECT_EQ(light.accent(ProviderID::cursor), light.secondary);
}

// Every colour a widget draws text in, on the widget's ground, and the
// roles of the program's own windows (gallery, menus) on theirs, in both
// appearances. All these texts are small (13 px and under).
TEST(WidgetColours, EveryTextReadsOnItsSurface) {
  for (auto appearance : {Appearance::light, Appearance::dark}) {
    const WidgetColors colors = WidgetColors::of(appearance);
    const QPalette palette = WidgetColors::palette(appearance);
    const struct {
      const char* text;
      QColor colour;
      QColor surface;
    } cases[] = {
        {"primary", colors.primary, colors.background},
        {"secondary", colors.secondary, colors.background},
        {"tertiary", colors.tertiary, colors.background},
        {"stale badge", colors.orange, colors.background},
        {"window text", palette.color(QPalette::WindowText), palette.color(QPalette::Window)},
        {"text", palette.color(QPalette::Text), palette.color(QPalette::Base)},
        {"button text", palette.color(QPalette::ButtonText), palette.color(QPalette::Button)},
        {"placeholder", palette.color(QPalette::PlaceholderText), palette.color(QPalette::Base)},
        {"selection", palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)},
    };
    for (const auto& c : cases) {
      EXPECT_GE(Contrast::ratio(c.colour, c.surface), Contrast::normalText)
          << c.text << (appearance == Appearance::dark ? " (dark) " : " (light) ")
          << c.colour.name(QColor::HexArgb).toStdString() << " on " << c.surface.name().toStdString();
    }
  }
}

}  // namespace
}  // namespace tokvane::widgets
