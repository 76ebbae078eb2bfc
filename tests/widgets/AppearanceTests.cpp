// Dark and light: the widgets' colours.

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tokvane::widgets
