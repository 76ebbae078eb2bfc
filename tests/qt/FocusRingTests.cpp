// The focus ring every focusable control draws while the keyboard works its
// window (never after a mouse click), the keyboard state behind it, and the
// programs' style for Qt's own buttons and scroll bars.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "TokvaneQt/Appearance/Appearance.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/ProgramStyle.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Appearance/Contrast.hpp"
#include "TokvaneQt/Controls/FocusRing.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"
#include "TokvaneQt/Controls/SymbolButton.hpp"
#include "TokvaneQt/Controls/TextButton.hpp"

namespace tokvane {
namespace {

// One ProgramStyle for the whole run, made on first use and never deleted; QWidget::setStyle does
// not take ownership, so the buttons and scroll bars given it can never outlive it.
ProgramStyle& programStyle() {
  static auto* style = new ProgramStyle;
  return *style;
}

// A window holding a plain focusable widget and, after it, the control:
// Tab from the first reaches the control.
struct Bench {
  QWidget window;
  QWidget* before;
  QWidget* control;

  // before is laid out ahead of the control so Tab from it moves there, and FocusRing::watchInput
  // is called for every bench before the window is built.
  Bench(Appearance appearance, const std::function<QWidget*(QWidget*)>& make) {
    FocusRing::watchInput();
    window.setPalette(paletteFor(appearance));
    auto* layout = new QVBoxLayout(&window);
    before = new QWidget(&window);
    before->setFocusPolicy(Qt::StrongFocus);
    before->setFixedSize(40, 20);
    control = make(&window);
    layout->addWidget(before);
    layout->addWidget(control, 0, Qt::AlignLeft);
    window.show();
    // The window must be active for keyboard focus; the wait's result is dropped because the tests
    // check before->hasFocus() instead and skip where the platform gives no focus.
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitForWindowActive(&window);
    before->setFocus(Qt::OtherFocusReason);
  }

  QImage look() const { return control->grab().toImage(); }

  // Counts pixels exactly equal to the opaque ring colour, so a control at rest must use that
  // exact colour nowhere.
  int ringPixels() const {
    const QImage image = look();
    const QRgb ring = FocusRing::color(control->palette()).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == ring ? 1 : 0;
    }
    return count;
  }
};

struct ControlCase {
  const char* name;
  std::function<QWidget*(QWidget*)> make;
};

// Built once: the four focusable controls each focus-ring test runs through, each made inside the
// parent the bench passes in.
const std::vector<ControlCase>& focusableControls() {
  static const std::vector<ControlCase> cases = {
      {"SymbolButton", [](QWidget* parent) { return new SymbolButton(QStringLiteral("gearshape"), 16, parent); }},
      {"TextButton",
       [](QWidget* parent) {
         return new TextButton(QStringLiteral("Quit"), Fonts::system(13), SystemColors::label(), parent);
       }},
      {"SegmentedControl",
       [](QWidget* parent) {
         return new SegmentedControl(QStringLiteral("Unit"), {QStringLiteral("$"), QStringLiteral("Tokens")},
                                     SegmentedControl::Style::small(), parent);
       }},
      {"QPushButton in the programs' style",
       [](QWidget* parent) {
         auto* button = new QPushButton(QStringLiteral("Re-read history"), parent);
         button->setStyle(&programStyle());
         return button;
       }},
  };
  return cases;
}

// For each control in each appearance: at rest no ring pixel; after Tab the control has focus and
// more than 8 ring pixels; after clicking before and then the control, the picture is back to
// rest.
TEST(FocusRing, EachControlShowsItAfterTabAndLooksAtRestAfterAClick) {
  for (const ControlCase& control : focusableControls()) {
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
      SCOPED_TRACE(std::string(control.name) + (appearance == Appearance::dark ? ", dark" : ", light"));
      Bench bench(appearance, control.make);
      if (!bench.before->hasFocus()) GTEST_SKIP() << "this platform gives no window the focus";
      const QImage rest = bench.look();
      EXPECT_EQ(bench.ringPixels(), 0);

      QTest::keyClick(bench.before, Qt::Key_Tab);
      ASSERT_TRUE(bench.control->hasFocus());
      EXPECT_NE(bench.look(), rest);
      EXPECT_GT(bench.ringPixels(), 8);

      // Clicked: the focus is there (where a click gives it), the ring is not.
      QTest::mouseClick(bench.before, Qt::LeftButton);
      // The click lands 6 pixels in at mid height, inside the control's content.
      QTest::mouseClick(bench.control, Qt::LeftButton, {}, QPoint(6, bench.control->height() / 2));
      // A control with click focus must hold focus after the click and one without must not; in
      // either case no ring may show.
      EXPECT_EQ(bench.control->hasFocus(), (bench.control->focusPolicy() & Qt::ClickFocus) != 0);
      EXPECT_EQ(bench.look(), rest);
    }
  }
}

// isShown follows the last kind of input: Tab turns it on, a click anywhere in the window turns it
// off though focus stays, any key pressed in the control turns it on again, and re-showing the
// window with ActiveWindowFocusReason leaves it off. The steps run in order, each on the state the
// last left.
TEST(FocusRing, TheKeyboardStateFollowsTabClicksKeysAndShowing) {
  Bench bench(Appearance::light,
              [](QWidget* parent) { return new SymbolButton(QStringLiteral("arrow.clockwise"), 16, parent); });
  if (!bench.before->hasFocus()) GTEST_SKIP() << "this platform gives no window the focus";
  EXPECT_FALSE(FocusRing::isShown(*bench.before));
  struct Step {
    const char* what;
    std::function<void()> act;
    bool shown;
  };
  const std::vector<Step> steps = {
      {"Tab", [&] { QTest::keyClick(bench.before, Qt::Key_Tab); }, true},
      {"a click on the window", [&] { QTest::mouseClick(&bench.window, Qt::LeftButton, {}, QPoint(1, 1)); }, false},
      {"a key pressed in the control", [&] { QTest::keyClick(bench.control, Qt::Key_Shift); }, true},
      {"the window shown again",
       [&] {
         bench.window.hide();
         bench.window.show();
         QApplication::setActiveWindow(&bench.window);
         bench.control->setFocus(Qt::ActiveWindowFocusReason);
       },
       false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    ASSERT_TRUE(bench.control->hasFocus());
    EXPECT_EQ(FocusRing::isShown(*bench.control), step.shown);
  }
}

// The ring is the palette's Link colour made fully opaque, and it must reach at least 3:1 contrast
// against Window in both appearances.
TEST(FocusRing, ItsColourStandsOutOnTheWindowInBothAppearances) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    const QPalette palette = paletteFor(appearance);
    const QColor ring = FocusRing::color(palette);
    EXPECT_EQ(ring.alpha(), 255);
    EXPECT_EQ(ring.rgb(), palette.color(QPalette::Link).rgb());
    EXPECT_GE(Contrast::ratio(ring, palette.color(QPalette::Window)), 3.0)
        << (appearance == Appearance::dark ? "dark" : "light");
  }
}

// Run for an ordinary and a default button; the default one has Button set to Highlight first,
// which proves the face follows the palette's Button role rather than a fixed colour.
TEST(ProgramStyle, AButtonHasARoundedFaceInItsPalettesButtonColour) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    for (bool main : {false, true}) {
      QWidget window;
      window.setPalette(paletteFor(appearance));
      auto* button = new QPushButton(QStringLiteral("Check for Updates…"), &window);
      button->setStyle(&programStyle());
      QPalette palette = button->palette();
      if (main) palette.setColor(QPalette::Button, palette.color(QPalette::Highlight));
      button->setPalette(palette);
      button->setDefault(main);
      button->resize(button->sizeHint());
      const QImage image = button->grab().toImage();
      // Outside the rounded corner the window shows; inside, the face.
      EXPECT_EQ(image.pixelColor(1, 1).rgb(), palette.color(QPalette::Window).rgb());
      EXPECT_EQ(image.pixelColor(12, image.height() / 2).rgb(), palette.color(QPalette::Button).rgb());
    }
  }
}

// The thumb's share is the page over range plus page: 100 / (300 + 100) of 200 pixels is 50, and
// with no arrow buttons it starts at 0 when sliderPosition is 0.
TEST(ProgramStyle, AScrollBarIsAThumbInTheTextColourWithoutArrows) {
  for (Appearance appearance : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(appearance == Appearance::dark ? "dark" : "light");
    QWidget window;
    window.setPalette(paletteFor(appearance));
    window.setAutoFillBackground(true);
    auto* bar = new QScrollBar(Qt::Vertical, &window);
    bar->setStyle(&programStyle());
    bar->setRange(0, 300);
    bar->setPageStep(100);
    bar->setGeometry(0, 0, bar->sizeHint().width(), 200);
    window.resize(bar->size());

    // The option is filled by hand to mirror the bar, so subControlRect is asked about the style's
    // geometry directly.
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 300;
    option.pageStep = 100;
    option.sliderPosition = 0;
    const QStyle& style = programStyle();
    EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar).isEmpty());
    EXPECT_TRUE(style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSubLine, bar).isEmpty());
    const QRect thumb = style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    EXPECT_EQ(thumb.top(), 0);
    EXPECT_EQ(thumb.height(), 50);  // a quarter of the length: a page of four

    const QImage image = window.grab().toImage();
    const int window_ = window.palette().color(QPalette::Window).lightness();
    const int onThumb = image.pixelColor(image.width() / 2, 25).lightness();
    // At y = 150, below the 50-pixel thumb, the window must show through unchanged; at y = 25, on
    // the thumb, lightness must move by more than 30 toward the text: darker in light, lighter in
    // dark.
    const int belowThumb = image.pixelColor(image.width() / 2, 150).lightness();
    EXPECT_EQ(belowThumb, window_);  // no groove
    if (appearance == Appearance::light) {
      EXPECT_LT(onThumb, window_ - 30);
    } else {
      EXPECT_GT(onThumb, window_ + 30);
    }
  }
}

}  // namespace
}  // namespace tokvane
