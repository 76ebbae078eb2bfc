// Dark and light: the portal's colour scheme and the widgets' colours.

#include <gtest/gtest.h>

#include <QDBusVariant>

#include "TokvaneWidgets/Bus/AppearanceWatcher.hpp"
#include "TokvaneWidgets/Theme/WidgetColors.hpp"

namespace tokvane::widgets {
namespace {

TEST(PortalColourScheme, NumbersWrappedOrNot) {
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
  for (const auto& c : cases) EXPECT_EQ(AppearanceWatcher::fromPortalValue(c.value), c.appearance);
}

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
