// Every text of the tray program, the settings window and the welcome window
// reads on the surface it is drawn on, light and dark: the colour each text
// is drawn in, against what lies beneath it.
#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>
#include <string>

#include "Tokvane/Popover/PopoverRoot.hpp"
#include "Tokvane/Usage/LimitColors.hpp"
#include "TokvaneQt/Appearance/Appearance.hpp"
#include "TokvaneQt/Appearance/Contrast.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "VuroSettings/SettingsColors.hpp"
#include "VuroTheme/GlassSurface.hpp"

namespace tokvane {
namespace {

using vuro::SettingsColors::withOpacity;

struct TextOnSurface {
  std::string text;
  QColor colour;
  QColor surface;
  double needed = Contrast::normalText;
};

std::string describe(const TextOnSurface& c, Appearance appearance) {
  return c.text + (appearance == Appearance::dark ? " (dark): " : " (light): ") +
         c.colour.name(QColor::HexArgb).toStdString() + " on " + c.surface.name().toStdString();
}

std::vector<TextOnSurface> textsOf(Appearance appearance) {
  auto c = [appearance](const DynamicColor& colour) { return colour.resolve(appearance); };
  using Contrast::over;
  const QPalette palette = paletteFor(appearance);
  const QColor window = palette.color(QPalette::Window);

  // The popover: its ground, a limit card on it, the reset pill in a bar,
  // the segmented control's track, the info popup.
  const QColor popover = c(PopoverRoot::background());
  const QColor card = over(c(LimitColors::cardFill()), popover);
  const QColor pill = c(LimitColors::resetPillFill());
  const QColor track = over(c(SystemColors::fill()), popover);
  const QColor infoPopup = c(SystemColors::controlBackground());

  // The settings window: its ground, a grouped section's box, the sidebar
  // and its search field.
  const QColor section = vuro::SettingsColors::sectionFill(palette);
  const QColor primary = vuro::SettingsColors::primary(palette);
  const QColor sidebar = over(withOpacity(primary, 0.03), window);
  const QColor searchField = over(withOpacity(primary, 0.07), sidebar);
  const QColor secondary = vuro::SettingsColors::secondary(palette);

  return {
      {"label on the popover", c(SystemColors::label()), popover},
      {"secondary label on the popover", c(SystemColors::secondaryLabel()), popover},
      {"price note on the popover", c(SystemColors::tertiaryLabel()), popover},
      {"link on the popover", c(SystemColors::link()), popover},
      {"label on a card", c(SystemColors::label()), card},
      {"secondary label on a card", c(SystemColors::secondaryLabel()), card},
      {"link on a card", c(SystemColors::link()), card},
      {"reset time in its pill", c(SystemColors::label()), pill},
      {"tab title on the track", c(SystemColors::label()), track},
      {"info popup text", c(SystemColors::label()), infoPopup},

      {"settings text", primary, window},
      {"settings footer", secondary, window},
      {"settings row title", primary, section},
      {"settings subtitle", secondary, section},
      {"sidebar title", primary, sidebar},
      {"search field placeholder", secondary, searchField},

      {"welcome text", c(SystemColors::label()), window},
      {"welcome secondary text", c(SystemColors::secondaryLabel()), window},

      {"window text", palette.color(QPalette::WindowText), window},
      {"text", palette.color(QPalette::Text), palette.color(QPalette::Base)},
      {"button text", palette.color(QPalette::ButtonText), palette.color(QPalette::Button)},
      {"placeholder", palette.color(QPalette::PlaceholderText), palette.color(QPalette::Base)},
      {"selection", palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)},
      {"link", palette.color(QPalette::Link), window},
      {"tooltip", palette.color(QPalette::ToolTipText), palette.color(QPalette::ToolTipBase)},
  };
}

TEST(TextContrast, EveryTextReadsOnItsSurface) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    for (const TextOnSurface& text : textsOf(appearance)) {
      EXPECT_GE(Contrast::ratio(text.colour, text.surface), text.needed) << describe(text, appearance);
    }
  }
}

// The welcome window's "Continue": what the style draws of the prominent
// button's face, beside its title, against the title's colour, at rest and
// under the pointer (where the face is drawn lighter).
TEST(TextContrast, TheProminentButtonsTitleReadsOnTheFaceDrawn) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    for (bool pointed : {false, true}) {
      QPushButton button(QStringLiteral("Continue"));
      button.setPalette(paletteFor(appearance));
      vuro::GlassSurface::primaryGlassButtonStyle(button);
      button.setAttribute(Qt::WA_UnderMouse, pointed);
      button.resize(140, 36);
      QImage picture(button.size(), QImage::Format_ARGB32);
      picture.fill(paletteFor(appearance).color(QPalette::Window));
      button.render(&picture);
      const QColor title = button.palette().color(QPalette::ButtonText);
      // The face left of the title, over the title's height: its palest pixel.
      double worst = 21;
      for (int y = 10; y < 26; ++y) {
        for (int x = 8; x < 20; ++x) worst = std::min(worst, Contrast::ratio(title, picture.pixelColor(x, y)));
      }
      EXPECT_GE(worst, Contrast::normalText)
          << (appearance == Appearance::dark ? "dark" : "light") << (pointed ? ", pointed at" : "");
    }
  }
}

}  // namespace
}  // namespace tokvane
