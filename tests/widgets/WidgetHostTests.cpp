// The host on the offscreen platform: placing and removing widgets, their
// file and login entry, a damaged file, entries it cannot show, and rebuilding when the snapshot
// file is replaced.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScreen>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TokvaneCore/Foundation/KeyedJSON.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneWidgets/Host/Autostart.hpp"
#include "TokvaneWidgets/Host/DesktopWidgetWindow.hpp"
#include "TokvaneWidgets/Host/GalleryWindow.hpp"
#include "TokvaneWidgets/Host/InstanceFile.hpp"
#include "TokvaneWidgets/Host/WidgetHost.hpp"
#include "TokvaneWidgets/Views/WidgetView.hpp"
#include "tests/support/FocusChain.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::widgets {
namespace {

class WidgetHostTest : public ::testing::Test {
 protected:
  WidgetHost::Options options() {
    WidgetHost::Options o;
    o.instanceFile = dir / "config" / "widgets.json";
    o.snapshotDirectory = dir / "data" / "group";
    o.autostartEntry = dir / "config" / "autostart" / "app.tokvane.TokvaneWidgets.desktop";
    o.program = "/opt/tokvane/bin/tokvane-widgets";
    o.clock = [this] { return now; };
    return o;
  }

  static bool waitFor(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  testing::TempDir dir;
  Date now = Snapshot::placeholder().generatedAt + 60;
};

TEST_F(WidgetHostTest, WithoutWidgetsShowsTheGalleryAndAddsFromIt) {
  WidgetHost host(options());
  host.start();
  ASSERT_NE(host.gallery(), nullptr);
  EXPECT_TRUE(host.gallery()->isVisible());
  EXPECT_EQ(host.widgetCount(), 0);
  EXPECT_FALSE(std::filesystem::exists(*options().autostartEntry));
  // Without a stored snapshot the previews show the sample.
  EXPECT_FALSE(host.gallery()->preview(WidgetKind::large)->model().empty);

  host.gallery()->addButton(WidgetKind::medium)->click();
  // "Add" closes the gallery: the widget is what the user wants to see now.
  EXPECT_FALSE(host.gallery()->isVisible());
  EXPECT_EQ(host.widgetCount(), 1);
  host.showGallery();
  ASSERT_TRUE(host.gallery()->isVisible());
  host.gallery()->addButton(WidgetKind::small)->click();
  EXPECT_FALSE(host.gallery()->isVisible());
  ASSERT_EQ(host.widgetCount(), 2);
  EXPECT_EQ(host.window(0)->size(), QSize(364, 170));
  EXPECT_EQ(host.window(1)->size(), QSize(170, 170));
  EXPECT_FALSE(host.window(0)->geometry().intersects(host.window(1)->geometry()));
  // No snapshot yet: the empty state.
  EXPECT_TRUE(host.window(0)->model().empty);

  const auto stored = InstanceFile::read(options().instanceFile);
  ASSERT_EQ(stored.instances.size(), 2u);
  EXPECT_EQ(stored.instances[0].kind, WidgetKind::medium);
  EXPECT_EQ(stored.instances[1].kind, WidgetKind::small);
  EXPECT_TRUE(std::filesystem::exists(*options().autostartEntry));
  EXPECT_NE(testing::readFile(*options().autostartEntry).find("Exec=/opt/tokvane/bin/tokvane-widgets\n"),
            std::string::npos);

  emit host.window(1)->providerChosen(ProviderID::codex);
  EXPECT_EQ(InstanceFile::read(options().instanceFile).instances[1].provider, ProviderID::codex);
  emit host.window(0)->moved(QPoint(12, 34));
  EXPECT_EQ(InstanceFile::read(options().instanceFile).instances[0].x, 12);

  bool idle = false;
  QObject::connect(&host, &WidgetHost::idle, [&] { idle = true; });
  host.gallery()->close();
  emit host.window(0)->removeRequested();
  ASSERT_TRUE(waitFor([&] { return host.widgetCount() == 1; }));
  emit host.window(0)->removeRequested();
  ASSERT_TRUE(waitFor([&] { return host.widgetCount() == 0; }));
  EXPECT_TRUE(InstanceFile::read(options().instanceFile).instances.empty());
  EXPECT_FALSE(std::filesystem::exists(*options().autostartEntry));
  EXPECT_TRUE(idle);
}

TEST_F(WidgetHostTest, StoredWidgetsComeBackWithTheirProvider) {
  InstanceFile::write(options().instanceFile, {{WidgetKind::small, 100, 120, ProviderID::codex},
                                               {WidgetKind::large, 300, 120, ProviderID::claude}});
  SnapshotStore(options().snapshotDirectory).write(Snapshot::placeholder());
  WidgetHost host(options());
  host.start();
  EXPECT_TRUE(host.gallery() == nullptr || !host.gallery()->isVisible());
  ASSERT_EQ(host.widgetCount(), 2);
  EXPECT_EQ(host.window(0)->pos(), QPoint(100, 120));
  EXPECT_EQ(host.window(0)->model().provider, ProviderID::codex);
  EXPECT_EQ(host.window(1)->model().rows.size(), 3u);
  // The sample's next reset lies 780 s after its generation; the small
  // widget (Codex) waits for its own reset or 900 s.
  EXPECT_EQ(host.timeline(1).reloadAt, Snapshot::placeholder().generatedAt + 780);
  EXPECT_EQ(host.timeline(0).reloadAt, now + 900);
  ASSERT_TRUE(host.wakeTimer().isActive());
  EXPECT_NEAR(host.wakeTimer().deadline() - Date::now(), 780 - 60, 5);  // on the wall clock
  // Claude's session resets within the hour: the large widget ticks.
  EXPECT_TRUE(host.ticking());
}

TEST_F(WidgetHostTest, AWidgetStoredOffScreenComesBackWhollyOnAScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Far to the right and below (a monitor that is gone), and one that is
  // fine where it is.
  InstanceFile::write(options().instanceFile,
                      {{WidgetKind::large, area.right() + 2000, area.bottom() + 900, ProviderID::claude},
                       {WidgetKind::small, area.left() + 10, area.top() + 10, ProviderID::codex}});
  WidgetHost host(options());
  host.start();
  ASSERT_EQ(host.widgetCount(), 2);
  const QRect large(host.window(0)->pos(), QSize(364, 382));
  EXPECT_TRUE(area.contains(large)) << large.x() << "," << large.y();
  EXPECT_EQ(large.bottomRight(), area.bottomRight());  // moved the shortest way
  EXPECT_EQ(host.window(1)->pos(), area.topLeft() + QPoint(10, 10));
  // The file keeps where they are now.
  const auto stored = InstanceFile::read(options().instanceFile).instances;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(QPoint(stored[0].x, stored[0].y), large.topLeft());
  EXPECT_EQ(QPoint(stored[1].x, stored[1].y), area.topLeft() + QPoint(10, 10));
}

TEST_F(WidgetHostTest, AFractionalOrFarOffPositionIsShownNotDropped) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const std::string file = R"({"widgets": [{"kind": "app.tokvane.large", "x": 1e300, "y": -2.5e9},
    {"kind": "app.tokvane.small", "x": )" +
                           std::to_string(area.left() + 100) + R"(.5, "y": )" + std::to_string(area.top() + 40) +
                           ".4}]}";
  testing::writeFile(options().instanceFile, file);
  WidgetHost host(options());
  host.start();
  ASSERT_EQ(host.widgetCount(), 2);
  // Rounded to a whole pixel, and brought back from afar like any widget
  // whose screen is gone.
  EXPECT_EQ(host.window(0)->pos(), QPoint(area.right() + 1 - 364, area.top()));
  EXPECT_EQ(host.window(1)->pos(), area.topLeft() + QPoint(101, 40));
  const auto stored = InstanceFile::read(options().instanceFile).instances;
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(QPoint(stored[0].x, stored[0].y), host.window(0)->pos());
}

TEST_F(WidgetHostTest, DamagedFileMeansNoWidgetsAndIsKeptAside) {
  const auto login = *options().autostartEntry;
  ASSERT_TRUE(Autostart::sync(login, true, options().program));
  const std::string damaged = "{\"widgets\": [{\"kind\": ";
  testing::writeFile(options().instanceFile, damaged);
  const auto aside = InstanceFile::damagedCopyPath(options().instanceFile, now);
  {
    WidgetHost host(options());
    ::testing::internal::CaptureStderr();
    host.start();
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(host.widgetCount(), 0);
    EXPECT_NE(log.find("damaged"), std::string::npos);
    EXPECT_NE(log.find(aside.string()), std::string::npos) << log;
    EXPECT_EQ(testing::readFile(aside), damaged);
    // The gallery says what happened.
    ASSERT_NE(host.gallery(), nullptr);
    EXPECT_TRUE(host.gallery()->isVisible());
    EXPECT_TRUE(host.gallery()->note().contains(QString::fromStdString(aside.filename().string())))
        << host.gallery()->note().toStdString();
    // The login entry stays: the widgets come back once the file is mended.
    EXPECT_TRUE(std::filesystem::exists(login));
    host.addWidget(WidgetKind::small);
    EXPECT_EQ(InstanceFile::read(options().instanceFile).instances.size(), 1u);
    EXPECT_EQ(testing::readFile(aside), damaged);
  }
  // A second damage in the same second keeps the first copy.
  testing::writeFile(options().instanceFile, "");
  WidgetHost again(options());
  ::testing::internal::CaptureStderr();
  again.start();
  ::testing::internal::GetCapturedStderr();
  auto second = aside;
  second += "-2";
  EXPECT_EQ(testing::readFile(aside), damaged);
  EXPECT_TRUE(std::filesystem::exists(second));
  EXPECT_EQ(testing::readFile(second), "");
  EXPECT_TRUE(std::filesystem::exists(login));
}

// Whatever the file holds at start, the login entry is left in place: only
// the user removing the last widget removes it.
TEST_F(WidgetHostTest, StartNeverRemovesTheLoginEntry) {
  struct Case {
    const char* what;
    const char* file;  // nullptr: no file
    int shown;
    const char* note;  // part of the gallery's note when none is shown
  };
  const Case cases[] = {
      {"no file", nullptr, 0, ""},
      {"an empty list", R"({"widgets": []})", 0, ""},
      {"damaged", "not JSON", 0, "could not be read"},
      {"only entries it cannot show", R"({"widgets": [{"kind": "app.tokvane.huge", "x": 1, "y": 2}, 7]})", 0,
       "2 placed widgets could not be shown"},
      {"one of them", R"({"widgets": [{"kind": "app.tokvane.small", "x": 1}]})", 0,
       "1 placed widget could not be shown"},
      {"one bad entry among good ones",
       R"({"widgets": [{"kind": "app.tokvane.small", "x": 10, "y": 20}, {"kind": "app.tokvane.small", "x": "1"},
                       {"kind": "app.tokvane.large", "x": 300, "y": 20.5}]})",
       2, ""},
  };
  const auto login = *options().autostartEntry;
  for (const auto& c : cases) {
    std::filesystem::remove(options().instanceFile);
    if (c.file != nullptr) testing::writeFile(options().instanceFile, c.file);
    testing::writeFile(login, "[Desktop Entry]\nExec=/old/tokvane-widgets\n");
    WidgetHost host(options());
    ::testing::internal::CaptureStderr();
    host.start();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::filesystem::exists(login)) << c.what;
    EXPECT_EQ(host.widgetCount(), c.shown) << c.what;
    if (c.shown == 0) {
      ASSERT_NE(host.gallery(), nullptr) << c.what;
      EXPECT_TRUE(host.gallery()->isVisible()) << c.what;
      const std::string note = host.gallery()->note().toStdString();
      EXPECT_NE(note.find(c.note), std::string::npos) << c.what << ": " << note;
      EXPECT_EQ(note.empty(), std::string(c.note).empty()) << c.what << ": " << note;
    } else {
      // With widgets shown the entry starts this program.
      EXPECT_EQ(testing::readFile(login), Autostart::entryText(options().program)) << c.what;
    }
  }
}

TEST_F(WidgetHostTest, EntriesItCannotShowSurviveMovesAndRemovals) {
  testing::writeFile(options().instanceFile, R"({"version": 2, "widgets": [
    {"kind": "app.tokvane.huge", "x": 1, "y": 2},
    {"kind": "app.tokvane.small", "x": 100, "y": 120, "provider": "gemini", "theme": "dark"},
    {"kind": "app.tokvane.small", "x": 100.5},
    {"kind": "app.tokvane.medium", "x": 300, "y": 120}]})");
  WidgetHost host(options());
  ::testing::internal::CaptureStderr();
  host.start();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("widget 0 is of a kind this version does not know (\"app.tokvane.huge\")"), std::string::npos)
      << log;
  EXPECT_NE(log.find("widget 2 has no position"), std::string::npos) << log;
  ASSERT_EQ(host.widgetCount(), 2);
  EXPECT_TRUE(host.gallery() == nullptr || !host.gallery()->isVisible());
  // The unknown provider shows Claude's limits meanwhile.
  EXPECT_EQ(host.window(0)->model().provider, ProviderID::claude);
  EXPECT_TRUE(std::filesystem::exists(*options().autostartEntry));

  const auto stored = [&] { return JSON::parse(testing::readFile(options().instanceFile)); };
  emit host.window(1)->moved(QPoint(310, 130));
  EXPECT_EQ(stored(), JSON::parse(R"({"version": 2, "widgets": [
    {"kind": "app.tokvane.huge", "x": 1, "y": 2},
    {"kind": "app.tokvane.small", "x": 100, "y": 120, "provider": "gemini", "theme": "dark"},
    {"kind": "app.tokvane.small", "x": 100.5},
    {"kind": "app.tokvane.medium", "x": 310, "y": 130}]})"));
  // Picking a provider, Claude included, is the user's word: it replaces the unknown one.
  emit host.window(0)->providerChosen(ProviderID::claude);
  EXPECT_EQ(stored()["widgets"][1],
            JSON::parse(R"({"kind": "app.tokvane.small", "x": 100, "y": 120, "provider": "claude", "theme": "dark"})"));

  // Removing the last widget removes the login entry; what could not be
  // shown stays in the file.
  emit host.window(0)->removeRequested();
  ASSERT_TRUE(waitFor([&] { return host.widgetCount() == 1; }));
  EXPECT_TRUE(std::filesystem::exists(*options().autostartEntry));
  emit host.window(0)->removeRequested();
  ASSERT_TRUE(waitFor([&] { return host.widgetCount() == 0; }));
  EXPECT_FALSE(std::filesystem::exists(*options().autostartEntry));
  EXPECT_EQ(stored(), JSON::parse(R"({"version": 2, "widgets": [
    {"kind": "app.tokvane.huge", "x": 1, "y": 2},
    {"kind": "app.tokvane.small", "x": 100.5}]})"));
}

TEST_F(WidgetHostTest, RebuildsWhenTheSnapshotIsReplacedAtomically) {
  InstanceFile::write(options().instanceFile, {{WidgetKind::medium, 0, 0, ProviderID::claude}});
  WidgetHost host(options());
  host.start();
  ASSERT_EQ(host.widgetCount(), 1);
  EXPECT_TRUE(host.window(0)->model().empty);
  const SnapshotStore store(options().snapshotDirectory);
  // The first write makes the folder; the second replaces the file.
  store.write(Snapshot::placeholder());
  ASSERT_TRUE(waitFor([&] { return !host.window(0)->model().empty; }));
  Snapshot changed = Snapshot::placeholder();
  changed.providers.pop_back();
  store.write(changed);
  ASSERT_TRUE(waitFor([&] { return host.window(0)->model().rows.size() == 2; }));
  changed.providers.pop_back();
  store.write(changed);
  EXPECT_TRUE(waitFor([&] { return host.window(0)->model().rows.size() == 1; }));
}

TEST_F(WidgetHostTest, WidgetsKeepTheirPictureOverADamagedOrMissingSnapshot) {
  InstanceFile::write(options().instanceFile,
                      {{WidgetKind::medium, 0, 0, ProviderID::claude}, {WidgetKind::small, 400, 0, ProviderID::codex}});
  const SnapshotStore store(options().snapshotDirectory);
  store.write(Snapshot::placeholder());
  const std::filesystem::path file = *options().snapshotDirectory / "snapshot.json";
  const std::string good = testing::readFile(file);
  WidgetHost host(options());
  host.start();
  ASSERT_EQ(host.widgetCount(), 2);
  const WidgetModel medium = host.window(0)->model();
  const WidgetModel small = host.window(1)->model();
  ASSERT_FALSE(medium.empty);
  ASSERT_EQ(medium.rows.size(), 3u);
  ASSERT_FALSE(small.empty);

  struct Case {
    const char* name;
    std::string content;
  };
  const std::vector<Case> damages = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty", ""},
      {"random bytes", std::string("\x89\x00\xff{\"gen", 8)},
      {"wrongly typed", R"({"generatedAt":"2026-10-29T12:00:00Z","providers":{},"costTodayUSD":"1"})"},
      {"oversized", good + std::string(SnapshotStore::maxFileSize, ' ')},
  };
  for (const auto& damage : damages) {
    SCOPED_TRACE(damage.name);
    testing::writeFile(file, damage.content);
    host.reloadAll();
    EXPECT_EQ(host.window(0)->model(), medium);
    EXPECT_EQ(host.window(1)->model(), small);
  }
  // A file gone after a good read keeps the picture too.
  std::filesystem::remove(file);
  host.reloadAll();
  EXPECT_EQ(host.window(0)->model(), medium);

  // As the kept snapshot ages, the usual staleness note appears.
  now = Snapshot::placeholder().generatedAt + 3600;
  host.recheck();
  EXPECT_EQ(host.window(0)->model().staleText, std::optional<std::string>("Updated 1 hr. ago"));
  // The same providers and shares, the session window reset meanwhile.
  std::vector<std::string> shown;
  for (const auto& row : host.window(0)->model().rows) {
    shown.emplace_back(displayName(row.provider));
    for (const auto& cell : row.cells) shown.push_back(cell.label + " " + cell.percentLeftText);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Claude", "Session 100%", "Weekly 58%", "Codex", "Weekly 99%", "Grok"}));

  // The next good snapshot is taken up.
  Snapshot changed = Snapshot::placeholder();
  changed.generatedAt = now;
  changed.providers.pop_back();
  store.write(changed);
  host.reloadAll();
  EXPECT_EQ(host.window(0)->model().rows.size(), 2u);
  EXPECT_FALSE(host.window(0)->model().staleText);
}

TEST_F(WidgetHostTest, ADamagedSnapshotAtStartShowsTheEmptyState) {
  InstanceFile::write(options().instanceFile, {{WidgetKind::medium, 0, 0, ProviderID::claude}});
  testing::writeFile(*options().snapshotDirectory / "snapshot.json", "{\"generatedAt\":");
  WidgetHost host(options());
  host.start();
  ASSERT_EQ(host.widgetCount(), 1);
  EXPECT_TRUE(host.window(0)->model().empty) << "nothing good was ever read";
}

TEST_F(WidgetHostTest, EntriesFollowTheClockAndReloadWhenDue) {
  InstanceFile::write(options().instanceFile, {{WidgetKind::small, 0, 0, ProviderID::grok}});
  SnapshotStore(options().snapshotDirectory).write(Snapshot::placeholder());
  now = Snapshot::placeholder().generatedAt + 1000;
  WidgetHost host(options());
  host.start();
  ASSERT_EQ(host.timeline(0).entries.size(), 2u);
  EXPECT_EQ(host.timeline(0).reloadAt, now + 900);
  EXPECT_FALSE(host.window(0)->model().staleText);
  const int reloads = host.reloads();
  // Past the stale moment but before the reload: the second entry, no reload.
  now = Snapshot::placeholder().generatedAt + 1801;
  host.recheck();
  EXPECT_EQ(host.reloads(), reloads);
  EXPECT_TRUE(host.window(0)->model().staleText);
  // After a long suspend the reload is overdue: rebuilt at once.
  now = now + 20'000;
  host.recheck();
  EXPECT_EQ(host.reloads(), reloads + 1);
  EXPECT_EQ(host.timeline(0).entries.size(), 1u);
  EXPECT_EQ(host.timeline(0).reloadAt, now + 900);
}

TEST(WidgetViewRepaint, OnlyWhenWhatItShowsChanged) {
  WidgetView view(WidgetKind::small);
  SnapshotEntry entry = Timelines::placeholderEntry();
  entry.isSample = false;  // the session's countdown runs
  const Date at = entry.date;
  EXPECT_TRUE(view.setModel(makeWidgetModel(WidgetKind::small, entry), at));
  EXPECT_FALSE(view.setModel(makeWidgetModel(WidgetKind::small, entry), at));
  EXPECT_FALSE(view.setClock(at + 0.3));  // same second
  EXPECT_TRUE(view.setClock(at + 1.3));
  entry.isSample = true;  // fixed texts: the clock changes nothing
  EXPECT_TRUE(view.setModel(makeWidgetModel(WidgetKind::small, entry), at));
  EXPECT_FALSE(view.setClock(at + 60));
}

}  // namespace
}  // namespace tokvane::widgets

namespace tokvane::widgets {
namespace {

// Tab goes through the gallery's three "Add" buttons, leading to trailing;
// the previews are pictures, not stops.
TEST(GalleryFocusChain, TabGoesThroughTheAddButtonsOnly) {
  GalleryWindow gallery;
  gallery.show();
  QPushButton& first = *gallery.addButton(allWidgetKinds.front());
  const QStringList chain = testing::tabChain(gallery, first);
  if (chain.isEmpty()) GTEST_SKIP() << "this platform gives no window the focus";
  EXPECT_EQ(chain, (QStringList{"Add", "Add", "Add"}));
  QWidget* stop = &first;
  for (WidgetKind kind : allWidgetKinds) {
    EXPECT_EQ(stop, gallery.addButton(kind));
    stop = stop->nextInFocusChain();
    while (stop != nullptr && !(stop->focusPolicy() & Qt::TabFocus)) stop = stop->nextInFocusChain();
  }
}

// The login entry follows the desktop entry rules for any path: a space
// puts the path in quotes, a backslash is escaped for the quotes and again
// for the value, a percent sign is written "%%". A plain path is written
// as it stands.
TEST(WidgetAutostart, EntryStartsTheProgramWhateverItsPath) {
  struct Case {
    const char* program;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/tokvane-widgets", "Exec=/usr/bin/tokvane-widgets\n"},
      {"/opt/my apps/tokvane-widgets", "Exec=\"/opt/my apps/tokvane-widgets\"\n"},
      {"/opt/100%/tokvane-widgets", "Exec=/opt/100%%/tokvane-widgets\n"},
      {"/opt/a\\b/tokvane-widgets", "Exec=\"/opt/a\\\\\\\\b/tokvane-widgets\"\n"},
      {"/home/me/my 100% \\ tools/tokvane-widgets", "Exec=\"/home/me/my 100%% \\\\\\\\ tools/tokvane-widgets\"\n"},
  };
  for (const auto& c : cases) {
    const std::string text = Autostart::entryText(c.program);
    EXPECT_EQ(text, std::string("[Desktop Entry]\nType=Application\nName=Tokvane Widgets\n"
                                "Comment=Tokvane's limits and costs on the desktop\n") +
                        c.exec + "Terminal=false\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n")
        << c.program;
  }
}

}  // namespace
}  // namespace tokvane::widgets
