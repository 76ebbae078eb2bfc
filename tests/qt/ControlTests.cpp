// The shared controls: the segmented control, the text label, the divider,
// the buttons and the spinner, and the relayout helper.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <memory>
#include <vector>

#include "TokvaneQt/Appearance/Appearance.hpp"
#include "TokvaneQt/Appearance/Fonts.hpp"
#include "TokvaneQt/Appearance/SystemColors.hpp"
#include "TokvaneQt/Controls/Divider.hpp"
#include "TokvaneQt/Controls/ProgressSpinner.hpp"
#include "TokvaneQt/Controls/Relayout.hpp"
#include "TokvaneQt/Controls/SegmentedControl.hpp"
#include "TokvaneQt/Controls/SymbolButton.hpp"
#include "TokvaneQt/Controls/TextButton.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"

namespace tokvane {
namespace {

// Sends the press straight to the widget with sendEvent, so no window need be shown; the one
// button serves as both the event's button and its held buttons.
void press(QWidget* widget, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
  QMouseEvent event(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), button, button, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// A bare KeyPress with no matching release, which is all the arrow-key test needs to move the
// selection.
void key(QWidget* widget, int code) {
  QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

// A control at its own size, as a layout gives it.
std::unique_ptr<SegmentedControl> control(QStringList options, SegmentedControl::Style style) {
  // Sized to its own sizeHint so segmentAt and the press coordinates below see the geometry a
  // layout would give.
  auto made = std::make_unique<SegmentedControl>(QStringLiteral("View"), std::move(options), std::move(style));
  made->resize(made->sizeHint());
  return made;
}

// A 2-pixel inset on each side is why 4 comes off the width before it is split into equal
// segments; each segment must be whole pixels and fit the widest label plus its padding on both
// sides with under one pixel to spare, so with a 214-pixel hint, for example, (214 - 4) / 3 = 70
// exactly.
TEST(SegmentedControl, EachSizeHasItsHeightAndRoomForTheWidestLabel) {
  const struct {
    const char* what;
    SegmentedControl::Style style;
    int height;
    int padding;
  } sizes[] = {{"regular", SegmentedControl::Style::regular(), 24, 14},
               {"small", SegmentedControl::Style::small(), 20, 10}};
  for (const auto& size : sizes) {
    const auto picker =
        control({QStringLiteral("Usage"), QStringLiteral("Stats"), QStringLiteral("Models")}, size.style);
    EXPECT_EQ(picker->sizeHint().height(), size.height) << size.what;
    // minimumSizeHint equals sizeHint, so a layout cannot squeeze the control below its natural
    // size.
    EXPECT_EQ(picker->minimumSizeHint(), picker->sizeHint()) << size.what;
    EXPECT_EQ(picker->font(), size.style.font) << size.what;
    const double widest = QFontMetricsF(size.style.font).horizontalAdvance(QStringLiteral("Models"));
    const double segment = (picker->sizeHint().width() - 4) / 3.0;
    EXPECT_EQ(segment, std::floor(segment)) << size.what << ": whole pixels";
    EXPECT_GE(segment, widest + 2 * size.padding) << size.what;
    EXPECT_LT(segment, widest + 2 * size.padding + 1) << size.what;
  }
  EXPECT_EQ(SegmentedControl::Style::regular().font.pixelSize(), 13);
  EXPECT_EQ(SegmentedControl::Style::small().font.pixelSize(), 11);
  EXPECT_EQ(SegmentedControl::Style::small().font.weight(), QFont::Medium);
  EXPECT_EQ(SegmentedControl::Style::small().chosenOutline, SystemColors::separator());
}

// With the inset and w-wide segments, x from 2 to just under 2 + w is segment 0 and from 2 + w on
// is segment 1; x = 1, x past the right inset, and y of -1 or 21 (past the small style's 20) give
// -1, while y = 0 still counts as inside.
TEST(SegmentedControl, PointsFallInTheSegmentUnderThem) {
  const auto picker = control({QStringLiteral("A"), QStringLiteral("B")}, SegmentedControl::Style::small());
  const double w = (picker->width() - 4) / 2.0;
  const struct {
    QPointF point;
    int index;
  } cases[] = {{{2, 10}, 0},  {{2 + w - 0.5, 10}, 0},      {{2 + w, 10}, 1}, {{2 + 2 * w - 0.5, 10}, 1},
               {{1, 10}, -1}, {{2 + 2 * w + 0.5, 10}, -1}, {{10, -1}, -1},   {{10, 21}, -1},
               {{10, 0}, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(picker->segmentAt(c.point), c.index) << c.point.x() << "," << c.point.y();
  }
}

TEST(SegmentedControl, OnlyTheUsersChoicesAreReported) {
  const auto picker =
      control({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, SegmentedControl::Style::regular());
  std::vector<int> chosen;
  QObject::connect(picker.get(), &SegmentedControl::chosen, [&](int index) { chosen.push_back(index); });
  // setSelectedIndex is the program's own change and must never emit chosen; an index out of
  // range, 7 here, leaves the selection at 2.
  picker->setSelectedIndex(2);
  EXPECT_EQ(picker->selectedIndex(), 2);
  picker->setSelectedIndex(7);
  EXPECT_EQ(picker->selectedIndex(), 2);
  EXPECT_TRUE(chosen.empty());

  // choose emits only for a change to a valid index: the current one, -1 and one past the end are
  // all ignored.
  picker->choose(2);  // already chosen
  picker->choose(-1);
  picker->choose(3);
  EXPECT_TRUE(chosen.empty());
  picker->choose(0);
  EXPECT_EQ(chosen, std::vector<int>{0});

  const double w = (picker->width() - 4) / 3.0;
  // A right-button press over segment 1 changes nothing; the left-button press then selects it and
  // is reported just like choose.
  press(picker.get(), QPointF(2 + w * 1.5, 12), Qt::RightButton);
  EXPECT_EQ(picker->selectedIndex(), 0);
  press(picker.get(), QPointF(2 + w * 1.5, 12));
  EXPECT_EQ(picker->selectedIndex(), 1);
  EXPECT_EQ(chosen, (std::vector<int>{0, 1}));
}

// Left on the first segment and Right on the last stay put and emit nothing, so chosen records
// only the three real moves.
TEST(SegmentedControl, ArrowKeysStepAndStopAtTheEnds) {
  const auto picker =
      control({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, SegmentedControl::Style::small());
  std::vector<int> chosen;
  QObject::connect(picker.get(), &SegmentedControl::chosen, [&](int index) { chosen.push_back(index); });
  const struct {
    int key;
    int selected;
  } steps[] = {{Qt::Key_Left, 0}, {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2}, {Qt::Key_Left, 1}};
  for (const auto& step : steps) {
    key(picker.get(), step.key);
    EXPECT_EQ(picker->selectedIndex(), step.selected);
  }
  EXPECT_EQ(chosen, (std::vector<int>{1, 2, 1}));
}

// The text looks like markup so that Qt::PlainText can be seen keeping the tags literal; the
// colour is a DynamicColor resolved against the inherited palette, so switching the parent to dark
// must recolour WindowText and Text with no further call.
TEST(TextLabel, PlainTextInTheColourOfItsPalettesAppearance) {
  QWidget parent;
  parent.setPalette(paletteFor(Appearance::light));
  auto* label =
      new TextLabel(QStringLiteral("<b>5</b> left"), Fonts::system(12), SystemColors::secondaryLabel(), &parent);
  EXPECT_EQ(label->text(), QStringLiteral("<b>5</b> left"));
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->font().pixelSize(), 12);
  EXPECT_EQ(label->palette().color(QPalette::WindowText), SystemColors::secondaryLabel().light);

  parent.setPalette(paletteFor(Appearance::dark));
  EXPECT_EQ(label->palette().color(QPalette::WindowText), SystemColors::secondaryLabel().dark);
  EXPECT_EQ(label->palette().color(QPalette::Text), SystemColors::secondaryLabel().dark);

  // The new colour applies at once, resolved against the palette already in place.
  label->setColour(SystemColors::red());
  EXPECT_EQ(label->colour(), SystemColors::red());
  EXPECT_EQ(label->palette().color(QPalette::WindowText), SystemColors::red().dark);

  // setPlainText accepts a std::string too, and the constructor without text starts empty.
  label->setPlainText(std::string("3 left"));
  EXPECT_EQ(label->text(), QStringLiteral("3 left"));
  TextLabel empty(Fonts::system(11), SystemColors::label());
  EXPECT_TRUE(empty.text().isEmpty());
}

TEST(Divider, AOnePixelLineInTheSeparatorColour) {
  QWidget parent;
  parent.setPalette(paletteFor(Appearance::dark));
  auto* layout = new QVBoxLayout(&parent);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* divider = new Divider(&parent);
  layout->addWidget(divider);
  // The parent is 40 by 1 with no margins, so the layout hands the divider exactly that size.
  parent.resize(40, 1);
  layout->activate();
  EXPECT_EQ(divider->height(), 1);
  EXPECT_EQ(divider->width(), 40);
  // Rendering onto a transparent image and comparing alpha shows the line was painted at the
  // separator colour's opacity, not just laid out.
  QImage image(divider->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  divider->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QColor separator = SystemColors::separator().resolve(Appearance::dark);
  EXPECT_EQ(image.pixelColor(20, 0).alpha(), separator.alpha());
}

TEST(Buttons, TextAndSymbolButtonsTakeTheirContentsSizeWithRoomForTheFocusRing) {
  const QFont font = Fonts::system(13);
  TextButton text(QStringLiteral("Quit"), font, SystemColors::label());
  // The text button is its text's advance plus 2 plus 6 of padding on each side wide, and the font
  // height plus 2 on each side tall; the symbol gets 3 on each side of its 16-pixel square, 22 by
  // 22.
  EXPECT_EQ(text.sizeHint(), QSize(QFontMetrics(font).horizontalAdvance(QStringLiteral("Quit")) + 2 + 2 * 6,
                                   QFontMetrics(font).height() + 2 * 2));
  EXPECT_EQ(text.cursor().shape(), Qt::PointingHandCursor);
  SymbolButton symbol(QStringLiteral("gearshape"), 16);
  EXPECT_EQ(symbol.sizeHint(), QSize(16 + 2 * 3, 16 + 2 * 3));
  EXPECT_EQ(symbol.cursor().shape(), Qt::PointingHandCursor);
}

// While shown, a grab after 200 ms of event processing must differ from the first, so something
// drives frames; once hidden, two grabs 150 ms apart must match, so the picture no longer moves.
TEST(ProgressSpinner, TurnsOnlyWhileShown) {
  ProgressSpinner spinner(16);
  EXPECT_EQ(spinner.size(), QSize(16, 16));
  const QImage still = spinner.grab().toImage();
  spinner.show();
  // Events are processed in calls of at most 20 ms until the elapsed time is reached, so timers
  // get a chance to fire.
  QElapsedTimer waited;
  waited.start();
  while (waited.elapsed() < 200) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_NE(spinner.grab().toImage(), still);
  spinner.hide();
  const QImage hidden = spinner.grab().toImage();
  waited.restart();
  while (waited.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(spinner.grab().toImage(), hidden);
}

// inner is a layout nested in middle's layout, which sits inside top; relayoutFrom must carry the
// new fixed height up through inner, middleLayout and topLayout without an event-loop turn for
// top's sizeHint to read 30 straight away.
TEST(Relayout, ANewSizeReachesEveryLayoutAboveAtOnce) {
  QWidget top;
  auto* topLayout = new QVBoxLayout(&top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  auto* middle = new QWidget(&top);
  topLayout->addWidget(middle);
  auto* middleLayout = new QVBoxLayout(middle);
  middleLayout->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QVBoxLayout;
  middleLayout->addLayout(inner);
  auto* leaf = new QWidget(middle);
  leaf->setFixedHeight(10);
  inner->addWidget(leaf);
  EXPECT_EQ(top.sizeHint().height(), 10);
  leaf->setFixedHeight(30);
  relayoutFrom(leaf);
  EXPECT_EQ(top.sizeHint().height(), 30);
}

}  // namespace
}  // namespace tokvane
