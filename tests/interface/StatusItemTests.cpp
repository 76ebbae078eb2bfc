#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDir>
#include <QMenu>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "Tokvane/StatusItem/DBusMenuExporter.hpp"
#include "Tokvane/StatusItem/IconFiles.hpp"
#include "Tokvane/StatusItem/MenuPosition.hpp"
#include "Tokvane/StatusItem/MeterStatusItem.hpp"
#include "Tokvane/StatusItem/StatusHost.hpp"
#include "Tokvane/StatusItem/StatusIcon.hpp"
#include "Tokvane/StatusItem/StatusNotifierItem.hpp"
#include "Tokvane/StatusItem/StatusNotifierTypes.hpp"
#include "TokvaneQt/Windows/WindowActivation.hpp"
#include "VuroMenuBar/ClosureMenuItem.hpp"
#include "tests/interface/support/ShellEngine.hpp"

namespace tokvane {
namespace {

using testing::ShellEngine;
using Clock = ScrollStepper::Clock;

StatusTitle titled(std::optional<std::string> text, std::optional<ProviderID> provider, Severity severity,
                   std::string tooltip = "Tokvane") {
  return StatusTitle{std::move(text), provider, severity, std::move(tooltip)};
}

TEST(StatusPresentation, LabelHostsGetTheGlyphAndTheText) {
  const StatusPresentation p =
      presentStatus(titled("58% · 2h 14m", ProviderID::claude, Severity::warning, "Claude · Session 58% left"), true);
  EXPECT_EQ(p.icon, (StatusIcon{StatusIcon::Kind::glyph, ProviderID::claude, Severity::warning, {}}));
  EXPECT_FALSE(p.icon.isSymbolic());
  EXPECT_EQ(p.label, QStringLiteral("58% · 2h 14m"));
  EXPECT_EQ(p.tooltip, QStringLiteral("Claude · Session 58% left"));
  // The normal state is symbolic: the host recolours it for its panel.
  EXPECT_TRUE(presentStatus(titled("58%", ProviderID::claude, Severity::normal), true).icon.isSymbolic());
  EXPECT_TRUE(presentStatus(StatusTitle::initial(), true).icon.isSymbolic());
}

// A host shows the tooltip's title on one line: the lines, one per
// provider, go in the text beneath it, escaped as the markup it is read as.
TEST(StatusPresentation, TheNotifierTooltipHasALineForEachProvider) {
  struct Case {
    const char* name;
    std::string tooltip;
    QString description;
  };
  const Case cases[] = {
      {"no limits", "Tokvane", QString()},
      {"one provider", "Claude · Session 58% left", QStringLiteral("Claude · Session 58% left")},
      {"two providers", "Claude · Session 58% left · resets in 2h 14m\nCodex · 5h 50% left",
       QStringLiteral("Claude · Session 58% left · resets in 2h 14m\nCodex · 5h 50% left")},
      {"markup characters", "Grok · <Fast & Pro> 10% left", QStringLiteral("Grok · &lt;Fast &amp; Pro&gt; 10% left")},
  };
  for (const auto& c : cases) {
    const SNIToolTip tip =
        notifierToolTip(presentStatus(titled("58%", ProviderID::claude, Severity::normal, c.tooltip), true));
    EXPECT_EQ(tip.title, QStringLiteral("Tokvane")) << c.name;
    EXPECT_EQ(tip.description, c.description) << c.name;
  }
}

TEST(StatusPresentation, OtherHostsGetTheNumberInAChip) {
  struct Case {
    std::optional<std::string> text;
    QString chip;
  };
  for (const Case& c : {Case{"58% · 2h 14m", "58"}, Case{"100% · now", "100"}, Case{"7%", "7"}, Case{"—", ""},
                        Case{std::nullopt, ""}}) {
    SCOPED_TRACE(c.text.value_or("no text"));
    const StatusPresentation p = presentStatus(titled(c.text, ProviderID::codex, Severity::critical), false);
    EXPECT_EQ(p.icon.kind, StatusIcon::Kind::chip);
    EXPECT_EQ(p.icon.chipText, c.chip);
    EXPECT_EQ(p.icon.severity, Severity::critical);
    EXPECT_FALSE(p.icon.isSymbolic());
  }
}

// No limit known (no login yet, API keys only) or icon only, nothing to warn
// of: the application's icon, not a blank chip with a dash.
TEST(StatusPresentation, WithNoNumberAndNoWarningOtherHostsGetTheAppIcon) {
  for (const StatusTitle& title : {StatusTitle::initial(), titled("—", ProviderID::claude, Severity::normal),
                                   titled(std::nullopt, ProviderID::codex, Severity::normal)}) {
    SCOPED_TRACE(title.text.value_or("no text"));
    const StatusPresentation p = presentStatus(title, false);
    EXPECT_EQ(p.icon, (StatusIcon{StatusIcon::Kind::appIcon, std::nullopt, Severity::normal, {}}));
    EXPECT_FALSE(p.icon.isSymbolic());
    EXPECT_EQ(p.accessibleDescription, QStringLiteral("Tokvane"));
  }
  // A label host keeps the glyph and shows the dash as text.
  const StatusPresentation labelled = presentStatus(titled("—", ProviderID::claude, Severity::normal), true);
  EXPECT_EQ(labelled.icon.kind, StatusIcon::Kind::glyph);
  EXPECT_EQ(labelled.label, QStringLiteral("—"));
}

TEST(StatusPresentation, TheIconsDescriptionSaysWhatThePictureShows) {
  const struct {
    const char* name;
    StatusTitle title;
    bool showsLabel;
    QString expected;
  } cases[] = {
      {"no provider, label host", StatusTitle::initial(), true, QStringLiteral("Tokvane")},
      {"no provider, chip host", StatusTitle::initial(), false, QStringLiteral("Tokvane")},
      {"a provider's logo", titled(std::nullopt, ProviderID::codex, Severity::normal), true, QStringLiteral("Codex")},
      {"logo beside a number", titled("58% · 2h 14m", ProviderID::claude, Severity::warning), true,
       QStringLiteral("Claude")},
      {"the number in the chip", titled("58% · 2h 14m", ProviderID::claude, Severity::warning), false,
       QStringLiteral("Claude 58%")},
      {"the symbol on a tinted chip", titled(std::nullopt, ProviderID::codex, Severity::critical), false,
       QStringLiteral("Tokvane")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(presentStatus(c.title, c.showsLabel).accessibleDescription, c.expected);
  }
}

TEST(MenuPosition, APointOffEveryScreenComesOntoTheNearest) {
  const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  const int most = std::numeric_limits<int>::max();
  const int least = std::numeric_limits<int>::min();
  const struct {
    const char* name;
    QPoint asked;
    QPoint expected;
  } cases[] = {
      {"on the first screen", QPoint(640, 0), QPoint(640, 0)},
      {"on the second screen", QPoint(2000, 900), QPoint(2000, 900)},
      {"the last pixel", QPoint(3199, 1023), QPoint(3199, 1023)},
      {"below the shorter screen", QPoint(2500, 1050), QPoint(2500, 1023)},
      {"right of everything", QPoint(5000, 10), QPoint(3199, 10)},
      {"above and left of everything", QPoint(-300, -40), QPoint(0, 0)},
      {"the largest ints", QPoint(most, most), QPoint(3199, 1023)},
      {"the smallest ints", QPoint(least, least), QPoint(0, 0)},
      {"far below the first", QPoint(100, most), QPoint(100, 1079)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(menuPosition(c.asked, screens), c.expected);
  }
  EXPECT_EQ(menuPosition(QPoint(most, 5), {}), QPoint(most, 5));
}

// The share of the icon's pixels that are drawn, and the mean colour of the
// opaque ones.
struct Coverage {
  double drawn = 0;
  QColor mean;
};

Coverage coverage(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  long long drawn = 0, r = 0, g = 0, b = 0;
  for (int y = 0; y < argb.height(); ++y) {
    for (int x = 0; x < argb.width(); ++x) {
      const QRgb pixel = argb.pixel(x, y);
      if (qAlpha(pixel) < 250) continue;
      ++drawn;
      r += qRed(pixel);
      g += qGreen(pixel);
      b += qBlue(pixel);
    }
  }
  Coverage result;
  result.drawn = double(drawn) / (argb.width() * argb.height());
  if (drawn) result.mean = QColor(int(r / drawn), int(g / drawn), int(b / drawn));
  return result;
}

TEST(StatusIconArt, ChipsAreFilledInTheSeverityColourWithAWhiteNumber) {
  for (Severity severity : {Severity::normal, Severity::warning, Severity::critical}) {
    const StatusIcon icon{StatusIcon::Kind::chip, std::nullopt, severity, QStringLiteral("58")};
    for (int size : {16, 22, 32, 64}) {
      const QImage image = StatusIconArt::render(icon, size);
      ASSERT_EQ(image.size(), QSize(size, size));
      const Coverage c = coverage(image);
      EXPECT_GT(c.drawn, 0.7) << size;  // a filled square, not a glyph
      // White digits and the fill: somewhere between the fill and white.
      const QColor fill = StatusIconArt::chipColor(severity);
      EXPECT_GE(c.mean.red(), fill.red()) << size;
      const QRgb centre = image.convertToFormat(QImage::Format_ARGB32).pixel(size / 2, size / 2);
      EXPECT_EQ(qAlpha(centre), 255);
    }
  }
  // Every chip fill is dark enough for white text and not black.
  for (Severity severity : {Severity::normal, Severity::warning, Severity::critical}) {
    const QColor fill = StatusIconArt::chipColor(severity);
    EXPECT_LT(fill.lightness(), 130);
    EXPECT_GT(fill.lightness(), 30);
  }
}

TEST(StatusIconArt, TheAppIconFillsThePictureLikeAChip) {
  const StatusIcon icon{StatusIcon::Kind::appIcon, std::nullopt, Severity::normal, {}};
  for (int size : {16, 22, 64}) {
    const QImage image = StatusIconArt::render(icon, size);
    ASSERT_EQ(image.size(), QSize(size, size));
    const Coverage c = coverage(image);
    EXPECT_GT(c.drawn, 0.8) << size;
    // The icon's dark blue square with the white gauge on it.
    EXPECT_GT(c.mean.blue(), c.mean.red()) << size;
    EXPECT_LT(c.mean.lightness(), 160) << size;
  }
  EXPECT_TRUE(StatusIconArt::glyphSVG(icon).isEmpty());
}

TEST(StatusIconArt, SymbolicGlyphReadsOnDarkAndLightPanels) {
  const StatusIcon icon{StatusIcon::Kind::glyph, std::nullopt, Severity::normal, {}};
  const QImage image = StatusIconArt::render(icon, 32).convertToFormat(QImage::Format_ARGB32);
  bool light = false, dark = false;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) < 200) continue;
      if (qGray(p) > 220) light = true;
      if (qGray(p) < 60) dark = true;
    }
  }
  // White glyph with a dark rim: one of the two always contrasts.
  EXPECT_TRUE(light);
  EXPECT_TRUE(dark);
  // The file for hosts that recolour holds filled shapes only.
  const QByteArray svg = StatusIconArt::glyphSVG(icon);
  EXPECT_TRUE(svg.startsWith("<svg"));
  EXPECT_FALSE(svg.contains("stroke"));
  EXPECT_TRUE(svg.contains("fill=\"#000\""));
  EXPECT_TRUE(StatusIconArt::glyphSVG({StatusIcon::Kind::chip, std::nullopt, Severity::normal, "5"}).isEmpty());
  // Provider logos trace too.
  EXPECT_FALSE(StatusIconArt::glyphSVG({StatusIcon::Kind::glyph, ProviderID::claude, Severity::normal, {}}).isEmpty());
}

TEST(StatusIconArt, TintedGlyphTakesTheSeverityColour) {
  const QImage image = StatusIconArt::render({StatusIcon::Kind::glyph, ProviderID::claude, Severity::critical, {}}, 32);
  const Coverage c = coverage(image);
  EXPECT_GT(c.drawn, 0.05);
  EXPECT_LT(c.drawn, 0.8);
  EXPECT_EQ(c.mean.rgb(), StatusIconArt::glyphTint(Severity::critical).rgb());
}

TEST(StatusNotifierTypes, IconPixmapsAreARGBInNetworkOrder) {
  QImage image(2, 1, QImage::Format_ARGB32);
  image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0x44));
  image.setPixel(1, 0, qRgba(0xaa, 0xbb, 0xcc, 0xff));
  const SNIIconPixmap pixmap = SNIIconPixmap::fromImage(image);
  EXPECT_EQ(pixmap.width, 2);
  EXPECT_EQ(pixmap.height, 1);
  EXPECT_EQ(pixmap.bytes, QByteArray::fromHex("44112233ffaabbcc"));
  EXPECT_EQ(pixmap.toImage().pixel(0, 0), image.pixel(0, 0));
  EXPECT_TRUE((SNIIconPixmap{4, 4, QByteArray(3, 0)}.toImage().isNull()));
}

TEST(StatusNotifierTypes, MenuLayoutSurvivesMarshalling) {
  registerStatusNotifierTypes();
  DBusMenuLayoutItem root{0, {{"children-display", "submenu"}}, {}};
  root.children.append(DBusMenuLayoutItem{1, {{"label", "Refresh"}}, {}});
  root.children.append(DBusMenuLayoutItem{2, {{"type", "separator"}}, {}});
  const QVariant wrapped = QVariant::fromValue(root);
  const DBusMenuLayoutItem back = qvariant_cast<DBusMenuLayoutItem>(wrapped);
  EXPECT_EQ(back.children.size(), 2);
  EXPECT_EQ(QMetaType::fromName("DBusMenuLayoutItem").id(), qMetaTypeId<DBusMenuLayoutItem>());
  EXPECT_EQ(QMetaType::fromName("DBusMenuItemPropertiesList").id(), qMetaTypeId<DBusMenuItemPropertiesList>());
  EXPECT_EQ(QByteArray(QDBusMetaType::typeToSignature(QMetaType::fromType<DBusMenuLayoutItem>())), "(ia{sv}av)");
  EXPECT_EQ(QByteArray(QDBusMetaType::typeToSignature(QMetaType::fromType<SNIToolTip>())), "(sa(iiay)ss)");
  EXPECT_EQ(QByteArray(QDBusMetaType::typeToSignature(QMetaType::fromType<DBusMenuEventList>())), "a(isvu)");
}

// Entries go out without their keys: no panel shows them, and GTK hosts log
// an error for each entry that carries one.
TEST(DBusMenuExporter, ActionsExportTheirLabelAndKindButNoShortcut) {
  QMenu menu;
  vuro::addItem(menu, QStringLiteral("Settings…"), QStringLiteral(","), [] {});
  vuro::addItem(menu, QStringLiteral("Save_as && more"), QString(), [] {});
  menu.addSeparator();
  const QList<QAction*> actions = menu.actions();
  ASSERT_FALSE(actions[0]->shortcut().isEmpty());  // the popover's own key stays
  const QVariantMap settings = DBusMenuExporter::propertiesOf(*actions[0]);
  EXPECT_EQ(settings.value("label").toString(), QStringLiteral("Settings…"));
  EXPECT_EQ(settings.value("enabled").toBool(), true);
  EXPECT_EQ(DBusMenuExporter::propertiesOf(*actions[1]).value("label").toString(), QStringLiteral("Save__as & more"));
  const QVariantMap separator = DBusMenuExporter::propertiesOf(*actions[2]);
  EXPECT_EQ(separator.value("type").toString(), QStringLiteral("separator"));
  EXPECT_FALSE(separator.contains("label"));
  for (QAction* action : actions) {
    SCOPED_TRACE(action->text().toStdString());
    EXPECT_FALSE(DBusMenuExporter::propertiesOf(*action).contains("shortcut"));
  }
}

TEST(DBusMenuExporter, MenuIsBuiltAfreshForEachOpeningAndClicksRunTheAction) {
  // Not exported (no bus needed): the layout and events work the same.
  DBusMenuExporter exporter(QDBusConnection(QStringLiteral("none")), QStringLiteral("/MenuBar"));
  int builds = 0;
  int refreshes = 0;
  exporter.setBuilder([&] {
    ++builds;
    auto menu = std::make_unique<QMenu>();
    vuro::addItem(*menu, QStringLiteral("Refresh"), QStringLiteral("r"), [&] { ++refreshes; });
    menu->addSeparator();
    vuro::addItem(*menu, QStringLiteral("Build %1").arg(builds), QString(), [] {});
    return menu;
  });
  const uint before = exporter.revision();
  EXPECT_TRUE(exporter.aboutToShow(0));
  EXPECT_GT(exporter.revision(), before);
  EXPECT_FALSE(exporter.aboutToShow(2));
  const DBusMenuLayoutItem layout = exporter.layout(0, -1, {});
  ASSERT_EQ(layout.children.size(), 3);
  EXPECT_EQ(layout.children[0].id, 1);
  EXPECT_EQ(layout.children[2].properties.value("label").toString(), QStringLiteral("Build %1").arg(builds));
  EXPECT_EQ(layout.properties.value("children-display").toString(), QStringLiteral("submenu"));
  // Asked for some properties only.
  EXPECT_EQ(exporter.layout(0, -1, {"label"}).children[1].properties.size(), 0);
  EXPECT_EQ(exporter.layout(0, 0, {}).children.size(), 0);

  EXPECT_TRUE(exporter.handleEvent(1, QStringLiteral("clicked")));
  EXPECT_FALSE(exporter.handleEvent(9, QStringLiteral("clicked")));
  EXPECT_EQ(refreshes, 0);  // not inside the bus call
  QCoreApplication::processEvents();
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(exporter.groupProperties({1, 9}, {}).size(), 1);
}

// A host's batch is one moment: 20,000 "opened" events must not build the
// menu 20,000 times (seconds without an answer), nor a repeated click run
// its action again and again.
TEST(DBusMenuExporter, ABatchOfEventsRebuildsTheMenuOnceAndRunsEachClickOnce) {
  DBusMenuExporter exporter(QDBusConnection(QStringLiteral("none")), QStringLiteral("/MenuBar"));
  int builds = 0;
  int refreshes = 0;
  exporter.setBuilder([&] {
    ++builds;
    auto menu = std::make_unique<QMenu>();
    vuro::addItem(*menu, QStringLiteral("Refresh"), QString(), [&] { ++refreshes; });
    return menu;
  });
  exporter.aboutToShow(0);
  const int buildsBefore = builds;
  const uint revisionBefore = exporter.revision();

  DBusMenuEventList events;
  for (int i = 0; i < 20000; ++i) events.append(DBusMenuEvent{0, QStringLiteral("opened"), {}, 0});
  for (int i = 0; i < 3; ++i) events.append(DBusMenuEvent{1, QStringLiteral("clicked"), {}, 0});
  events.append(DBusMenuEvent{9, QStringLiteral("clicked"), {}, 0});
  EXPECT_EQ(exporter.handleEvents(events), QList<int>{9});
  EXPECT_EQ(builds, buildsBefore + 1);
  EXPECT_EQ(exporter.revision(), revisionBefore + 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(refreshes, 1);
  // The next batch is another moment.
  EXPECT_TRUE(exporter.handleEvents({DBusMenuEvent{0, QStringLiteral("opened"), {}, 0}}).isEmpty());
  EXPECT_EQ(builds, buildsBefore + 2);
}

// Hosts keep what they read of an entry they know by its id (GNOME's
// extension reads only the type again after a layout change): an id
// stands for one entry in every menu built, whatever comes before it, and
// a change of an entry they know is told.
TEST(DBusMenuExporter, AnIdStandsForOneEntryInEveryMenuBuilt) {
  DBusMenuExporter exporter(QDBusConnection(QStringLiteral("none")), QStringLiteral("/MenuBar"));
  // The menus the tray item gives, before and after it learns that its
  // host shows labels (where "Open Tokvane" comes first), and one that
  // leaves an entry out and turns one off.
  const std::vector<std::vector<std::pair<QString, bool>>> menus = {
      {{"Refresh", true}, {"Settings…", true}, {"-", true}, {"More apps…", true}, {"-", true}, {"Quit", true}},
      {{"Open Tokvane", true},
       {"-", true},
       {"Refresh", true},
       {"Settings…", true},
       {"-", true},
       {"More apps…", true},
       {"-", true},
       {"Quit", true}},
      {{"Refresh", false}, {"-", true}, {"Quit", true}},
      {{"Open Tokvane", true}, {"Refresh", true}, {"Quit", true}},
  };
  size_t shown = 0;
  exporter.setBuilder([&] {
    auto menu = std::make_unique<QMenu>();
    for (const auto& [text, enabled] : menus.at(shown)) {
      if (text == QLatin1String("-")) {
        menu->addSeparator();
      } else {
        vuro::addItem(*menu, text, QString(), [] {})->setEnabled(enabled);
      }
    }
    return menu;
  });
  std::vector<DBusMenuItemPropertiesList> told;
  QObject::connect(&exporter, &DBusMenuExporter::itemsPropertiesUpdated,
                   [&](const DBusMenuItemPropertiesList& updated, const DBusMenuItemKeysList& removed) {
                     told.push_back(updated);
                     EXPECT_TRUE(removed.isEmpty());
                   });

  // What each id was ever shown as: an entry's text, or "-".
  std::map<int, QString> meaning;
  // The ids of the entries of the menu before.
  std::map<QString, int> idOfEntry;
  for (shown = 0; shown < menus.size(); ++shown) {
    SCOPED_TRACE(shown);
    exporter.rebuild();
    const DBusMenuLayoutItem layout = exporter.layout(0, -1, {});
    ASSERT_EQ(layout.children.size(), static_cast<qsizetype>(menus[shown].size()));
    std::set<int> ids;
    std::map<QString, int> entries;
    for (const DBusMenuLayoutItem& child : layout.children) {
      EXPECT_TRUE(ids.insert(child.id).second) << "id " << child.id << " twice in one menu";
      const QString what = child.properties.value("type").toString() == QLatin1String("separator")
                               ? QStringLiteral("-")
                               : child.properties.value("label").toString();
      const auto [known, added] = meaning.emplace(child.id, what);
      EXPECT_EQ(known->second.toStdString(), what.toStdString()) << "id " << child.id;
      if (what == QLatin1String("-")) continue;
      entries.emplace(what, child.id);
      // An entry of the menu before keeps its id.
      if (const auto before = idOfEntry.find(what); before != idOfEntry.end()) {
        EXPECT_EQ(before->second, child.id) << what.toStdString();
      }
    }
    // The first menu numbers its entries in order.
    if (shown == 0) {
      EXPECT_EQ(entries.at("Refresh"), 1);
    }
    idOfEntry = std::move(entries);
  }
  // Told once: Refresh turned off in the third menu, and on again in the
  // fourth. No other menu changed an entry the host already knew.
  ASSERT_EQ(told.size(), 2U);
  ASSERT_EQ(told[0].size(), 1);
  EXPECT_EQ(told[0][0].id, idOfEntry.at("Refresh"));
  EXPECT_EQ(told[0][0].properties.value("enabled"), QVariant(false));
  EXPECT_EQ(told[0][0].properties.value("label"), QVariant(QStringLiteral("Refresh")));
  ASSERT_EQ(told[1].size(), 1);
  EXPECT_EQ(told[1][0].properties.value("enabled"), QVariant(true));

  // A click reaches the entry its id stands for, and an id no longer shown
  // is no entry.
  EXPECT_TRUE(exporter.handleEvent(idOfEntry.at("Quit"), QStringLiteral("clicked")));
  const auto settings =
      std::find_if(meaning.begin(), meaning.end(), [](const auto& m) { return m.second == "Settings…"; });
  ASSERT_NE(settings, meaning.end());
  EXPECT_FALSE(exporter.handleEvent(settings->first, QStringLiteral("clicked")));
}

TEST(DBusMenuExporter, OnlyEntriesAndPropertiesThatExistHaveAValue) {
  DBusMenuExporter exporter(QDBusConnection(QStringLiteral("none")), QStringLiteral("/MenuBar"));
  exporter.setBuilder([] {
    auto menu = std::make_unique<QMenu>();
    vuro::addItem(*menu, QStringLiteral("Refresh"), QString(), [] {});
    return menu;
  });
  EXPECT_EQ(exporter.property(0, QStringLiteral("children-display")), QVariant(QStringLiteral("submenu")));
  EXPECT_EQ(exporter.property(1, QStringLiteral("label")), QVariant(QStringLiteral("Refresh")));
  EXPECT_EQ(exporter.property(1, QStringLiteral("enabled")), QVariant(true));
  EXPECT_EQ(exporter.property(2, QStringLiteral("label")), std::nullopt);
  EXPECT_EQ(exporter.property(-1, QStringLiteral("label")), std::nullopt);
  EXPECT_EQ(exporter.property(1, QStringLiteral("no-such-property")), std::nullopt);
}

TEST(DBusMenuExporter, AnEntrysActionKnowsWhenTheUserClickedIt) {
  DBusMenuExporter exporter(QDBusConnection(QStringLiteral("none")), QStringLiteral("/MenuBar"));
  std::vector<std::optional<quint32>> seen;
  exporter.setBuilder([&] {
    auto menu = std::make_unique<QMenu>();
    vuro::addItem(*menu, QStringLiteral("Settings…"), QString(),
                  [&] { seen.push_back(WindowActivation::currentUserAction()); });
    return menu;
  });
  exporter.aboutToShow(0);
  // A host that says when (X server time), one that does not (0).
  EXPECT_TRUE(exporter.handleEvent(1, QStringLiteral("clicked"), 123456U));
  EXPECT_TRUE(exporter.handleEvent(1, QStringLiteral("clicked"), 0U));
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<std::optional<quint32>>{123456U, std::nullopt}));
  EXPECT_EQ(WindowActivation::currentUserAction(), std::nullopt);
}

TEST(StatusHost, LabelHosts) {
  EXPECT_TRUE(StatusHost::showsLabels(QStringLiteral("gnome-shell"), false));
  EXPECT_TRUE(StatusHost::showsLabels(QStringLiteral("xfce4-panel"), true));
  EXPECT_FALSE(StatusHost::showsLabels(QStringLiteral("xfce4-panel"), false));
  EXPECT_FALSE(StatusHost::showsLabels(QStringLiteral("plasmashell"), false));
  EXPECT_FALSE(StatusHost::showsLabels(QString(), false));
}

// A backend that records what it is given.
class FakeBackend final : public StatusItemBackend {
 public:
  void setMenuBuilder(MenuBuilder builder) override { builder_ = std::move(builder); }
  void show(const StatusPresentation& presentation) override { shown.push_back(presentation); }
  bool isHosted() const override { return true; }
  bool hostShowsLabel() const override { return labels; }
  std::optional<QRect> geometry() const override { return reported; }

  void setLabels(bool value) {
    labels = value;
    Q_EMIT hostChanged();
  }
  std::unique_ptr<QMenu> menu() { return builder_ ? builder_() : nullptr; }
  void click(std::optional<QPoint> at) { Q_EMIT activated(at); }
  void scrollBy(double deltaY, double deltaX = 0) { Q_EMIT scrolled(deltaY, deltaX); }

  std::vector<StatusPresentation> shown;
  bool labels = true;
  std::optional<QRect> reported;

 private:
  MenuBuilder builder_;
};

class MeterStatusItemTest : public ::testing::Test {
 protected:
  void make(const std::vector<ProviderID>& present) {
    shell = std::make_unique<ShellEngine>(present);
    auto owned = std::make_unique<FakeBackend>();
    backend = owned.get();
    item = std::make_unique<MeterStatusItem>(
        shell->model(), shell->preferences, [this] { ++clicks; },
        [] {
          auto menu = std::make_unique<QMenu>();
          menu->addAction(QStringLiteral("Refresh"));
          return menu;
        },
        std::move(owned));
  }
  void TearDown() override {
    item.reset();
    shell.reset();
  }

  std::unique_ptr<ShellEngine> shell;
  FakeBackend* backend = nullptr;
  std::unique_ptr<MeterStatusItem> item;
  int clicks = 0;
};

TEST_F(MeterStatusItemTest, DrawsTheInitialTitleAndSkipsEqualOnes) {
  make({ProviderID::claude});
  ASSERT_EQ(backend->shown.size(), 1u);
  EXPECT_EQ(backend->shown[0], presentStatus(StatusTitle::initial(), true));
  EXPECT_EQ(item->current(), StatusTitle::initial());
  item->apply(StatusTitle::initial());
  EXPECT_EQ(backend->shown.size(), 1u);
  const StatusTitle title = titled("40%", ProviderID::claude, Severity::normal, "Claude · Session 40% left");
  item->apply(title);
  item->apply(title);
  ASSERT_EQ(backend->shown.size(), 2u);
  EXPECT_EQ(backend->shown[1].label, QStringLiteral("40%"));
  EXPECT_EQ(item->drawCount(), 2);
}

TEST_F(MeterStatusItemTest, HostThatStopsShowingLabelsGetsTheChip) {
  make({ProviderID::claude});
  item->apply(titled("40%", ProviderID::claude, Severity::warning));
  backend->setLabels(false);
  ASSERT_EQ(backend->shown.size(), 3u);
  EXPECT_EQ(backend->shown[2].icon.kind, StatusIcon::Kind::chip);
  EXPECT_EQ(backend->shown[2].icon.chipText, QStringLiteral("40"));
}

TEST_F(MeterStatusItemTest, ClickRunsTheHandlerAndRemembersWhereItWas) {
  make({ProviderID::claude});
  backend->click(QPoint(700, 3));
  EXPECT_EQ(clicks, 1);
  const PopoverAnchor anchor = item->anchor();
  ASSERT_TRUE(anchor.item.has_value());
  EXPECT_EQ(anchor.item->topLeft(), QPoint(700, 3));
  EXPECT_FALSE(anchor.available.isEmpty());
  EXPECT_TRUE(anchor.openedAtItem);
  EXPECT_FALSE(item->anchor(false).openedAtItem);
  // A host that measures the item wins over the click point.
  backend->reported = QRect(10, 10, 24, 24);
  EXPECT_EQ(item->anchor().item, QRect(10, 10, 24, 24));
}

TEST_F(MeterStatusItemTest, ScrollStepsThePinnedProviderThroughThePresentOnes) {
  make({ProviderID::claude, ProviderID::codex, ProviderID::grok});
  ASSERT_EQ(shell->model().present().size(), 3u);
  Preferences& preferences = shell->preferences;
  EXPECT_EQ(preferences.pinnedProvider(), ProviderID::claude);
  // Gestures a while ago, so the host's scroll below starts a new one.
  const auto t0 = Clock::now() - std::chrono::seconds(10);
  item->scroll(-1, 0, false, false, t0);
  EXPECT_EQ(preferences.pinnedProvider(), ProviderID::grok);
  item->scroll(-1, 0, false, false, t0 + std::chrono::milliseconds(100));  // same gesture
  EXPECT_EQ(preferences.pinnedProvider(), ProviderID::grok);
  item->scroll(1, 0, false, false, t0 + std::chrono::milliseconds(500));
  EXPECT_EQ(preferences.pinnedProvider(), ProviderID::claude);
  // From the host's Scroll signal.
  backend->scrollBy(0, 120);
  EXPECT_EQ(preferences.pinnedProvider(), ProviderID::codex);
}

TEST_F(MeterStatusItemTest, ScrollDoesNothingInIconStyleOrWithOneProvider) {
  make({ProviderID::claude, ProviderID::codex});
  shell->preferences.setMenuBarStyle(MenuBarStyle::icon);
  item->scroll(1, 0);
  EXPECT_EQ(shell->preferences.pinnedProvider(), ProviderID::claude);
  shell->preferences.setMenuBarStyle(MenuBarStyle::provider);
  shell->preferences.setDisabledProviders({ProviderID::codex});
  shell->model().updatePresent();
  ASSERT_EQ(shell->model().present().size(), 1u);
  item->scroll(1, 0);
  EXPECT_EQ(shell->preferences.pinnedProvider(), ProviderID::claude);
}

}  // namespace
}  // namespace tokvane

namespace tokvane {
namespace {

// What IconFiles keeps and hands back for deletion, step by step: a file
// replaced is kept for a minute after its replacement, never the shown one.
TEST(IconFiles, AReplacedFileIsKeptAMinuteAfterItsReplacement) {
  using std::chrono::seconds;
  const IconFiles::Clock::time_point t0{};
  struct Step {
    int at;               // seconds from t0
    const char* show;     // a file shown then, or nullptr to only expire
    QStringList expired;  // what expire(at) hands back
    QStringList kept;     // all() afterwards
  };
  const Step steps[] = {
      {0, "a.png", {}, {"a.png"}},
      // Replaced at once (the first title right after the app symbol): a stays.
      {0, "b.png", {}, {"a.png", "b.png"}},
      {59, nullptr, {}, {"a.png", "b.png"}},
      {60, nullptr, {"a.png"}, {"b.png"}},
      // The shown one never runs out.
      {600, nullptr, {}, {"b.png"}},
      {610, "c.png", {}, {"b.png", "c.png"}},
      {640, "d.png", {}, {"b.png", "c.png", "d.png"}},
      // Shown again while kept: it is the shown one, kept as long as it is.
      {650, "b.png", {}, {"c.png", "d.png", "b.png"}},
      {699, nullptr, {}, {"c.png", "d.png", "b.png"}},
      {700, nullptr, {"c.png"}, {"d.png", "b.png"}},
      // The same file shown twice is no replacement.
      {710, "b.png", {"d.png"}, {"b.png"}},
      {800, nullptr, {}, {"b.png"}},
  };
  IconFiles files;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.at);
    const auto now = t0 + seconds(step.at);
    if (step.show) files.show(QString::fromLatin1(step.show), now);
    EXPECT_EQ(files.expire(now), step.expired);
    EXPECT_EQ(files.all(), step.kept);
  }
}

TEST(IconFiles, TheNextExpiryIsTheEarliestReplacementPlusAMinute) {
  using std::chrono::seconds;
  const IconFiles::Clock::time_point t0{};
  IconFiles files;
  EXPECT_FALSE(files.nextExpiry());
  files.show("a", t0);
  EXPECT_FALSE(files.nextExpiry());  // only the shown one
  files.show("b", t0 + seconds(5));
  files.show("c", t0 + seconds(20));
  EXPECT_EQ(files.nextExpiry(), t0 + seconds(65));
  files.expire(t0 + seconds(65));
  EXPECT_EQ(files.nextExpiry(), t0 + seconds(80));
  EXPECT_EQ(files.shown(), QStringLiteral("c"));
}

// The item writes a new file for each new picture (hosts cache by name) and
// leaves the one it replaced for a host that read its name a moment ago.
TEST(StatusNotifierItem, TheFileOfAReplacedIconStaysForAHostStillReadingIt) {
  StatusNotifierItem item(QDBusConnection(QStringLiteral("none")));
  StatusPresentation first = presentStatus(StatusTitle::initial(), false);
  item.show(first);
  const QString firstName = item.iconName();
  ASSERT_FALSE(firstName.isEmpty());
  StatusPresentation second = first;
  second.icon = StatusIcon{StatusIcon::Kind::chip, ProviderID::claude, Severity::critical, QStringLiteral("5")};
  item.show(second);
  const QString secondName = item.iconName();
  ASSERT_NE(secondName, firstName);
  const QDir folder(item.iconThemePath());
  auto existing = [&](const QString& name) {
    return folder.entryList({name + QStringLiteral(".*")}, QDir::Files).size() == 1;
  };
  EXPECT_TRUE(existing(firstName));
  EXPECT_TRUE(existing(secondName));
}

}  // namespace
}  // namespace tokvane
