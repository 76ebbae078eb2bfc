/*
 * Tests the settings kit's widgets under fixed light and dark palettes: sections with hairlines
 * between rows, the form that stacks them, rows with titles, subtitles and trailing controls, the
 * switch, icon tiles, colours, the app header and the special rows. Layout is checked through
 * sizes and positions after pending events run. Drawing is checked by scanning the pixels of
 * rendered images. Test doubles record symbol requests and opened URLs so that calls can be
 * counted.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "VuroDesktop/PaletteTone.hpp"
#include "VuroSettings/AccountRow.hpp"
#include "VuroSettings/AppHeader.hpp"
#include "VuroSettings/PermissionRow.hpp"
#include "VuroSettings/SettingsColors.hpp"
#include "VuroSettings/SettingsForm.hpp"
#include "VuroSettings/SettingsIcon.hpp"
#include "VuroSettings/SettingsRow.hpp"
#include "VuroSettings/SettingsSection.hpp"
#include "VuroSettings/SettingsSwitch.hpp"
#include "VuroSettings/ShowInFinderRow.hpp"
#include "tests/kit/support/SettingsKitDoubles.hpp"

namespace vuro {
namespace {

QPalette lightPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(236, 236, 236));
  palette.setColor(QPalette::WindowText, QColor(0, 0, 0));
  palette.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
  palette.setColor(QPalette::Highlight, QColor(0, 122, 255));
  return palette;
}

QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(30, 30, 30));
  palette.setColor(QPalette::WindowText, QColor(255, 255, 255));
  palette.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
  palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
  return palette;
}

QWidget* spacerRow() {
  // A blank row 40 high, so section heights can be predicted: three rows make a box 120 high.
  auto* row = new QWidget;
  row->setFixedHeight(40);
  return row;
}

// Lets pending layout requests run.
void settle() { QApplication::processEvents(); }

QImage render(QWidget& widget) {
  settle();
  widget.ensurePolished();
  widget.adjustSize();
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  // The image is filled with the window colour and rendered with DrawChildren only. Any pixel the
  // widget leaves unpainted therefore reads as that colour, not as transparent.
  image.fill(widget.palette().color(QPalette::Window));
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The runs of pixels down the box's middle that differ from its fill,
// leaving out its outline: the hairlines between the rows.
int hairlines(const QImage& image, QColor fill, int top, int bottom) {
  int runs = 0;
  bool inside = false;
  const int x = image.width() / 2;
  // A run is counted on each change from the fill to another colour, so a hairline several pixels
  // thick counts once.
  for (int y = top; y < bottom; ++y) {
    const bool line = image.pixelColor(x, y) != fill;
    if (line && !inside) ++runs;
    inside = line;
  }
  return runs;
}

// The box starts at the first row's top. Scanning from 3 px inside each end leaves the outline
// out, so three rows show 2 hairlines. Hiding the middle row must shrink the section by its 40 and
// leave 1 hairline in the remaining 80, while rowCount still counts the hidden row.
TEST(SettingsSection, RowsAreSeparatedByHairlinesAndHiddenRowsTakeNoRoom) {
  SettingsSection section("Header", "Footer");
  section.setPalette(lightPalette());
  section.resize(300, 10);
  QWidget* rows[3] = {spacerRow(), spacerRow(), spacerRow()};
  for (QWidget* row : rows) section.addRow(row);
  ASSERT_EQ(section.rowCount(), 3);
  // row(i) counts from zero, and indices out of range give nullptr.
  EXPECT_EQ(section.row(1), rows[1]);
  EXPECT_EQ(section.row(3), nullptr);
  EXPECT_EQ(section.row(-1), nullptr);
  EXPECT_EQ(section.header(), "Header");
  EXPECT_EQ(section.footer(), "Footer");

  const QColor fill = SettingsColors::sectionFill(lightPalette());
  section.show();
  QImage image = render(section);
  const int boxTop = rows[0]->mapTo(&section, QPoint(0, 0)).y();
  EXPECT_EQ(hairlines(image, fill, boxTop + 3, boxTop + 120 - 3), 2);
  const int fullHeight = section.height();

  section.setRowVisible(rows[1], false);
  EXPECT_EQ(section.rowCount(), 3);
  EXPECT_EQ(section.visibleRowCount(), 2);
  image = render(section);
  EXPECT_EQ(section.height(), fullHeight - 40);
  EXPECT_EQ(hairlines(image, fill, boxTop + 3, boxTop + 80 - 3), 1);

  section.setRowVisible(rows[1], true);
  EXPECT_EQ(section.visibleRowCount(), 3);
  section.setRowVisible(new QWidget(&section), false);  // not one of its rows: ignored
  EXPECT_EQ(section.visibleRowCount(), 3);
}

// With no header or footer, a section is exactly as tall as its one 40 high row. Clearing both
// texts on a titled section must shrink it to the same height.
TEST(SettingsSection, AnEmptyHeaderOrFooterTakesNoRoom) {
  SettingsSection bare;
  bare.addRow(spacerRow());
  SettingsSection titled("Header", "A footer");
  titled.addRow(spacerRow());
  bare.show();
  titled.show();
  bare.adjustSize();
  titled.adjustSize();
  EXPECT_EQ(bare.height(), 40);
  EXPECT_GT(titled.height(), 60);
  titled.setHeader({});
  titled.setFooter({});
  titled.adjustSize();
  EXPECT_EQ(titled.height(), 40);
}

// The free widget added first sits above both sections, and the sections follow in the order they
// were added.
TEST(SettingsForm, SectionsFollowEachOtherAfterFreeWidgets) {
  SettingsForm form;
  auto* header = new QLabel("free");
  form.addWidget(header);
  SettingsSection* first = form.addSection("One");
  SettingsSection* second = form.addSection("Two", "footer");
  EXPECT_EQ(form.sectionCount(), 2);
  EXPECT_EQ(form.section(0), first);
  EXPECT_EQ(form.section(1), second);
  EXPECT_EQ(form.section(2), nullptr);
  first->addRow(spacerRow());
  second->addRow(spacerRow());
  form.resize(480, 500);
  form.show();
  QApplication::processEvents();
  EXPECT_LT(header->mapTo(&form, QPoint()).y(), first->mapTo(&form, QPoint()).y());
  EXPECT_LT(first->mapTo(&form, QPoint()).y(), second->mapTo(&form, QPoint()).y());
}

TEST(SettingsRow, ShowsItsTitleAndAnOptionalSubtitle) {
  SettingsRow row("Launch at login");
  EXPECT_EQ(row.title(), "Launch at login");
  EXPECT_EQ(row.subtitle(), "");
  EXPECT_EQ(row.trailing(), nullptr);
  row.resize(400, 10);
  row.show();
  // Lets pending layout run before measuring, so that each height reflects the current texts.
  auto height = [&row] {
    settle();
    row.adjustSize();
    return row.height();
  };
  const int plainHeight = height();
  EXPECT_GE(plainHeight, 36);
  EXPECT_LE(plainHeight, 44);

  row.setSubtitle("Starts Tokvane when you log in.");
  EXPECT_EQ(row.subtitle(), "Starts Tokvane when you log in.");
  EXPECT_GT(height(), plainHeight);
  row.setSubtitle({});
  EXPECT_EQ(height(), plainHeight);
  row.setTitle("Open at login");
  EXPECT_EQ(row.title(), "Open at login");
}

// A switch shows no text, so the row names it after its title and renames it on setTitle. Controls
// that show text, and a name set beforehand, are left alone.
TEST(SettingsRow, ATextlessControlIsNamedAfterTheRow) {
  auto* toggle = new SettingsSwitch;
  SettingsRow row("Play a sound", {}, toggle);
  EXPECT_EQ(row.trailing(), toggle);
  EXPECT_EQ(toggle->accessibleName(), "Play a sound");
  row.setTitle("Sound");
  EXPECT_EQ(toggle->accessibleName(), "Sound");

  // A titled button and a value label keep what they show.
  auto* button = new QPushButton("Check for Updates…");
  SettingsRow updates("Updates", {}, button);
  EXPECT_EQ(button->accessibleName(), "");
  auto* value = new QLabel("2.1 (57)");
  SettingsRow version("Version", {}, value);
  EXPECT_EQ(value->accessibleName(), "");
  // A name the caller gave is kept.
  auto* named = new SettingsSwitch;
  named->setAccessibleName("Mine");
  SettingsRow other("Row", {}, named);
  EXPECT_EQ(named->accessibleName(), "Mine");
}

class SwitchTest : public ::testing::Test {
 protected:
  // user records only userToggled and any records every toggled, so comparing the two shows which
  // changes came from input.
  void SetUp() override {
    toggle.show();
    QObject::connect(&toggle, &SettingsSwitch::userToggled, [this](bool on) { user.push_back(on); });
    QObject::connect(&toggle, &SettingsSwitch::toggled, [this](bool on) { any.push_back(on); });
  }
  SettingsSwitch toggle;
  std::vector<bool> user;
  std::vector<bool> any;
};

// setChecked from code fires toggled but not userToggled. A click and a Space key sent through the
// doubles fire both.
TEST_F(SwitchTest, OnlyTheUserTogglesIt) {
  toggle.setChecked(true);
  toggle.setChecked(false);
  EXPECT_TRUE(user.empty());
  EXPECT_EQ(any, (std::vector<bool>{true, false}));

  doubles::click(&toggle, toggle.rect().center());
  EXPECT_TRUE(toggle.isChecked());
  doubles::typeKey(&toggle, Qt::Key_Space);
  EXPECT_FALSE(toggle.isChecked());
  EXPECT_EQ(user, (std::vector<bool>{true, false}));
}

TEST_F(SwitchTest, AScreenReaderGetsACheckBoxWithItsState) {
  SettingsRow row("Show in Dock", {}, new SettingsSwitch);
  auto* inRow = static_cast<SettingsSwitch*>(row.trailing());
  // The switch must report itself as a checkable check box named after its row, with a checked
  // state that follows setChecked.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(inRow);
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
  EXPECT_EQ(accessible->text(QAccessible::Name), "Show in Dock");
  EXPECT_TRUE(accessible->state().checkable);
  EXPECT_FALSE(accessible->state().checked);
  inRow->setChecked(true);
  EXPECT_TRUE(accessible->state().checked);
}

TEST_F(SwitchTest, OnAndOffLookDifferent) {
  toggle.setPalette(lightPalette());
  const QImage off = toggle.grab().toImage();
  toggle.setChecked(true);
  const QImage on = toggle.grab().toImage();
  EXPECT_NE(off, on);
}

// At size 20 the corner radius is 0.26 × 20 = 5.2 and the glyph is 11 wide, centred at (20 − 11) /
// 2 = 4.5; at 40 both double. The 0.5 wide border is inset by half its width, 0.25, so a stroke
// along it ends exactly at the tile's edge.
TEST(SettingsIcon, TheTileIsAFaintPrimarySquareWithAnInsideBorder) {
  const QPalette palette = lightPalette();
  const SettingsIconLook look = SettingsIcon::look(20, QColor(0, 122, 255), palette);
  EXPECT_EQ(look.tile, QRectF(0, 0, 20, 20));
  EXPECT_DOUBLE_EQ(look.cornerRadius, 5.2);
  EXPECT_EQ(look.glyph, QRectF(4.5, 4.5, 11, 11));
  EXPECT_EQ(look.fill, SettingsColors::withOpacity(Qt::black, 0.08));
  EXPECT_EQ(look.borderColor, look.fill);
  EXPECT_DOUBLE_EQ(look.borderWidth, 0.5);
  EXPECT_TRUE(look.tile.contains(look.border));  // the border stays within the tile
  EXPECT_EQ(look.border, QRectF(0.25, 0.25, 19.5, 19.5));

  const SettingsIconLook big = SettingsIcon::look(40, QColor(0, 122, 255), palette);
  EXPECT_DOUBLE_EQ(big.cornerRadius, 10.4);
  EXPECT_EQ(big.glyph.size(), QSizeF(22, 22));
}

TEST(SettingsIcon, GrayDrawsTheGlyphInTheSecondaryColourOtherTintsInThemselves) {
  struct Case {
    QPalette palette;
    QColor tint;
    QColor glyph;
  };
  // The gray tint draws its glyph in the palette's secondary text colour. Any other tint is used
  // as the glyph colour itself, in light and dark alike.
  const std::vector<Case> cases = {
      {lightPalette(), QColor(0, 122, 255), QColor(0, 122, 255)},
      {lightPalette(), SettingsIcon::gray(), SettingsColors::secondary(lightPalette())},
      {darkPalette(), SettingsIcon::gray(), SettingsColors::secondary(darkPalette())},
      {darkPalette(), QColor(255, 149, 0), QColor(255, 149, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SettingsIcon::look(20, c.tint, c.palette).glyphColor, c.glyph) << c.tint.name().toStdString();
  }
  // In the dark the tile is a faint white.
  EXPECT_EQ(SettingsIcon::look(20, Qt::red, darkPalette()).fill, SettingsColors::withOpacity(Qt::white, 0.08));
}

TEST(SettingsIcon, DrawsItsSymbolThroughTheApplicationsPainter) {
  doubles::RecordingSymbols symbols;
  SettingsIcon icon("gearshape.fill", SettingsIcon::gray(), symbols.painter());
  icon.setPalette(darkPalette());
  EXPECT_EQ(icon.size(), 20);
  EXPECT_EQ(icon.sizeHint(), QSize(20, 20));
  (void)icon.grab();
  ASSERT_EQ(symbols.requests.size(), 1U);
  EXPECT_EQ(symbols.requests[0].symbol, "gearshape.fill");
  EXPECT_EQ(symbols.requests[0].rect, QRectF(4.5, 4.5, 11, 11));
  EXPECT_EQ(symbols.requests[0].tint, SettingsColors::secondary(darkPalette()));
}

// Text must stand out from the box it sits on, in both appearances.
TEST(SettingsColors, TextReadsOnTheSectionBoxInLightAndDark) {
  for (const QPalette& palette : {lightPalette(), darkPalette()}) {
    const QColor box = SettingsColors::sectionFill(palette);
    // Contrast is measured as the difference in HSL lightness: more than 150 for primary text and
    // more than 60 for secondary text against the box.
    const int primaryContrast = std::abs(SettingsColors::primary(palette).lightness() - box.lightness());
    const int secondaryContrast = std::abs(SettingsColors::secondary(palette).lightness() - box.lightness());
    EXPECT_GT(primaryContrast, 150) << palette.color(QPalette::Window).name().toStdString();
    EXPECT_GT(secondaryContrast, 60) << palette.color(QPalette::Window).name().toStdString();
    // The box stands apart from the window.
    EXPECT_NE(box.rgb(), palette.color(QPalette::Window).rgb());
  }
  EXPECT_FALSE(PaletteTone::isDark(lightPalette()));
  EXPECT_TRUE(PaletteTone::isDark(darkPalette()));
  // A white or a black window still gets a box that shows.
  QPalette white = lightPalette();
  white.setColor(QPalette::Window, Qt::white);
  EXPECT_NE(SettingsColors::sectionFill(white).rgb(), QColor(Qt::white).rgb());
  QPalette black = darkPalette();
  black.setColor(QPalette::Window, Qt::black);
  EXPECT_NE(SettingsColors::sectionFill(black).rgb(), QColor(Qt::black).rgb());
}

TEST(SettingsRow, RendersItsTextInTheDark) {
  SettingsSection section;
  section.setPalette(darkPalette());
  section.addRow(new SettingsRow("Title", "Subtitle"));
  section.resize(300, 10);
  section.show();
  // In the dark palette the row's text must render light: more than 20 pixels above lightness 160
  // on the dark box.
  const QImage image = render(section);
  // Some pixels are much lighter than the dark box: the text shows.
  int light = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) light += image.pixelColor(x, y).lightness() > 160 ? 1 : 0;
  }
  EXPECT_GT(light, 20);
}

TEST(AppHeader, ShowsTheNameAndSubtitleCentredUnderTheIcon) {
  AppHeader header("Tokvane", "Your AI coding usage, at a glance.");
  EXPECT_EQ(header.appName(), "Tokvane");
  EXPECT_EQ(header.subtitle(), "Your AI coding usage, at a glance.");
  // Uses heightForWidth when it gives a height, else the size hint. The two child labels must be
  // the name at 22 px and the subtitle at 13 px, both centred.
  header.resize(400, header.heightForWidth(400) > 0 ? header.heightForWidth(400) : header.sizeHint().height());
  header.show();
  QApplication::processEvents();
  const QList<QLabel*> labels = header.findChildren<QLabel*>();
  ASSERT_EQ(labels.size(), 2);
  EXPECT_EQ(labels[0]->font().pixelSize(), 22);
  EXPECT_EQ(labels[1]->font().pixelSize(), 13);
  for (QLabel* label : labels) EXPECT_TRUE(label->alignment().testFlag(Qt::AlignHCenter));
  // The icon's room is kept even with no icon: 72 px above the name.
  EXPECT_GE(labels[0]->geometry().top(), 72 + 6);
}

// Where a widget shows the application's icon, red when the icon is red.
int redPixels(QWidget& widget) {
  const QImage image = widget.grab().toImage();
  int red = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) red += image.pixelColor(x, y) == QColor(Qt::red) ? 1 : 0;
  }
  return red;
}

TEST(AppHeader, TheHeaderAndTheAccountRowShowTheApplicationsIcon) {
  const QIcon saved = QGuiApplication::windowIcon();
  QPixmap red(256, 256);
  red.fill(Qt::red);
  // A plain red window icon makes the icon's area countable: 72 x 72 in the header and 34 x 34 in
  // the account row. With an empty icon the header draws none, and the saved icon is put back at
  // the end.
  QGuiApplication::setWindowIcon(QIcon(red));
  AppHeader header("Tokvane", "Subtitle");
  AccountRow account("Tokvane", "3 providers");
  header.show();
  account.show();
  EXPECT_EQ(redPixels(header), 72 * 72);
  EXPECT_EQ(redPixels(account), 34 * 34);
  QGuiApplication::setWindowIcon(QIcon());
  EXPECT_EQ(redPixels(header), 0);
  QGuiApplication::setWindowIcon(saved);
}

TEST(PermissionRow, GrantedShowsAllowedElseAButtonThatOpensTheSettings) {
  doubles::RecordingSymbols symbols;
  int opened = 0;
  // A granted row has no button, only a trailing item named "Allowed" that paints the check-mark
  // symbol. A row without the grant gets a button that calls the open callback on each click,
  // twice here.
  PermissionRow granted(
      "Accessibility", "To paste", true, [&opened] { ++opened; }, symbols.painter());
  EXPECT_TRUE(granted.findChildren<QPushButton*>().isEmpty());
  ASSERT_NE(granted.trailing(), nullptr);
  EXPECT_EQ(granted.trailing()->accessibleName(), "Allowed");
  (void)granted.grab();
  EXPECT_TRUE(symbols.asked("checkmark.circle.fill"));

  PermissionRow missing(
      "Accessibility", "To paste", false, [&opened] { ++opened; }, symbols.painter());
  auto* button = qobject_cast<QPushButton*>(missing.trailing());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Open System Settings…");
  button->click();
  button->click();
  EXPECT_EQ(opened, 2);
}

TEST(ShowInFinderRow, CreatesTheFolderThenOpensIt) {
  QTemporaryDir home;
  doubles::OpenedUrls opened({"file"});
  const QString folder = home.filePath("a/b/c");
  // Clicking the button creates the nested folder a/b/c before handing over its file URL.
  ShowInFinderRow row("Logs", folder);
  auto* button = qobject_cast<QPushButton*>(row.trailing());
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->text(), "Show in Finder");
  button->click();
  EXPECT_TRUE(QDir(folder).exists());
  ASSERT_EQ(opened.urls.size(), 1U);
  EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(folder));

  // A folder that cannot be made is still handed over.
  QFile blocker(home.filePath("file"));
  // An empty regular file written at "file" makes the directory file/inside impossible to create.
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ShowInFinderRow::reveal(home.filePath("file/inside"));
  EXPECT_FALSE(QDir(home.filePath("file/inside")).exists());
  ASSERT_EQ(opened.urls.size(), 2U);
  EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(home.filePath("file/inside")));
}

}  // namespace
}  // namespace vuro
