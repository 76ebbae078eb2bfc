/*
 * Drives the real settings widgets as a user would, through menu picks, clicks, key steps, drags
 * and the accessibility interface. Each test checks both what the widgets show and what lands in
 * the JSON defaults file. The fixture pairs a popover test model with preferences kept over a file
 * in a temporary folder, plus a launch-at-login switch over a fake login item whose failures go to
 * `log`. `open` rebuilds the preferences over new file contents, and `keep` owns and shows each
 * page so it is laid out before a test touches it. Several tests compare the file's bytes before
 * and after to prove that nothing was written.
 */
#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tokvane/Settings/ChoiceBox.hpp"
#include "Tokvane/Settings/GeneralPage.hpp"
#include "Tokvane/Settings/LimitAlertsRow.hpp"
#include "Tokvane/Settings/ProviderRow.hpp"
#include "Tokvane/Settings/ProvidersPage.hpp"
#include "Tokvane/Settings/SettingsWindow.hpp"
#include "Tokvane/Settings/ThresholdSlider.hpp"
#include "TokvaneEngine/LimitAlerts/LimitAlerts.hpp"
#include "TokvaneQt/Controls/ProgressSpinner.hpp"
#include "TokvaneQt/Controls/SymbolButton.hpp"
#include "TokvaneQt/Controls/TextLabel.hpp"
#include "VuroSettings/LaunchAtLogin.hpp"
#include "VuroSettings/LoginItemService.hpp"
#include "VuroSettings/SettingsSection.hpp"
#include "VuroSettings/SettingsSwitch.hpp"
#include "VuroUpdates/Updater.hpp"
#include "platform/linux/JSONFileUserDefaults.hpp"
#include "tests/interface/support/FakeLoginItem.hpp"
#include "tests/interface/support/PopoverModel.hpp"
#include "tests/support/AccessibleControls.hpp"
#include "tests/support/FakeCenters.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane {
namespace {

using enum ProviderID;
using popovertest::waitUntil;

using testing::FakeLoginItem;

LimitWindow window(const std::string& id, const std::string& label) {
  return LimitWindow(id, label, 0.4, 18000, std::nullopt, LimitSource::live());
}

// The status is left at its default; only the windows matter to the pickers.
ProviderLimits limitsWith(std::vector<LimitWindow> windows) {
  ProviderLimits limits;
  limits.windows = std::move(windows);
  return limits;
}

// What the user does to a control: a pick from a menu, a click, a key or a
// drag on a slider.
void choose(ChoiceBox* box, const QString& text) {
  // A fatal assertion in a void helper returns from the helper only, so a missing text still fails
  // the test while the caller's next line runs.
  const int index = box->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  // Setting the index and then emitting activated mirrors a pick from the menu, so the page sees
  // the same signal a user's choice sends.
  box->setCurrentIndex(index);
  emit box->activated(index);
}
void drag(QSlider* slider, int position) {
  // Holding the slider down around the new position makes the change a press, move and release, as
  // a drag with the mouse would be.
  slider->setSliderDown(true);
  slider->setSliderPosition(position);
  slider->setSliderDown(false);
}

// A real model (its own in-memory preferences) beside preferences kept in a
// defaults file of their own, which the pages under test edit, and a
// launch-at-login switch over a fake login item.
class SettingsPagesTest : public ::testing::Test {
 protected:
  // Each test starts from an empty JSON object, so every preference has its fallback value.
  void SetUp() override { open("{}"); }

  // (Re)opens the preferences over a file holding `json`.
  void open(const std::string& json) {
    // Teardown runs in reverse of construction, pages first, then preferences, then defaults,
    // since each was built over the next.
    pages.clear();
    preferences.reset();
    defaults.reset();
    testing::writeFile(file, json);
    defaults = std::make_unique<JSONFileUserDefaults>(file);
    preferences = std::make_unique<Preferences>(*defaults);
  }

  template <class Page>
  Page* keep(Page* page) {
    // The fixture takes ownership, and processing events after show lets the page lay itself out
    // before the test looks at visibility or values.
    pages.emplace_back(page);
    page->resize(560, 700);
    page->show();
    QCoreApplication::processEvents();
    return page;
  }
  // No LimitAlerts is passed, so this page has no notification row.
  GeneralPage* general() { return keep(new GeneralPage(*harness.model, *preferences, launchAtLogin)); }
  // The preferences are a parameter so that a test can pass the harness's own, which the model
  // also follows.
  ProvidersPage* providers(Preferences& prefs) {
    return keep(new ProvidersPage(*harness.model, prefs, harness.locations));
  }

  std::string bytes() const { return testing::readFile(file); }
  // Each call reads the file anew, and a missing key gives an undefined value.
  QJsonValue stored(const char* key) const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(bytes())).object().value(QLatin1String(key));
  }

  popovertest::PopoverModel harness;
  testing::TempDir folder;
  // Declared after folder, so the folder exists when the path is formed from it.
  std::filesystem::path file = folder / "defaults.json";
  std::unique_ptr<JSONFileUserDefaults> defaults;
  std::unique_ptr<Preferences> preferences;
  // Declared before launchAtLogin, so the login item exists when it is handed over. Tests flip the
  // fake's flags through this pointer.
  std::shared_ptr<FakeLoginItem> loginItem = std::make_shared<FakeLoginItem>();
  std::vector<QString> log;
  vuro::LaunchAtLogin launchAtLogin{loginItem, [this](const QString& line) { log.push_back(line); }};
  // Declared last, so the pages are destroyed before the preferences, defaults and switch they
  // were built over.
  std::vector<std::unique_ptr<QWidget>> pages;
};

TEST_F(SettingsPagesTest, EveryGeneralControlWritesTheFileAtOnce) {
  // Codex reports two windows, so its limit picker offers a choice beyond "Lowest left".
  harness.setLimits(codex, limitsWith({window("primary", "5h limit"), window("secondary", "Weekly limit")}));
  GeneralPage* page = general();

  choose(page->providerBox(), "Codex");
  EXPECT_EQ(preferences->pinnedProvider(), codex);
  EXPECT_EQ(stored("pinnedProvider"), "codex");

  choose(page->limitBox(), "Weekly limit");
  EXPECT_EQ(preferences->menuBarWindow(codex), "secondary");
  EXPECT_EQ(stored("menuBarWindows").toObject().value("codex"), "secondary");
  // Going back to "Lowest left" removes the codex entry from the file instead of storing an empty
  // value.
  choose(page->limitBox(), "Lowest left");
  EXPECT_EQ(preferences->menuBarWindow(codex), std::nullopt);
  EXPECT_FALSE(stored("menuBarWindows").toObject().contains("codex"));

  page->resetTimeSwitch()->click();
  EXPECT_FALSE(preferences->showResetTime());
  EXPECT_EQ(stored("showResetTime"), false);
  page->tintSwitch()->click();
  EXPECT_FALSE(preferences->tintEnabled());
  EXPECT_EQ(stored("tintEnabled"), false);

  // Single steps move five points: warning goes from 0.25 to 0.20, and critical from 0.10 to 0.15.
  page->warningSlider()->slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(preferences->warningThreshold(), 0.20);
  EXPECT_EQ(stored("warningThreshold"), 0.20);
  EXPECT_EQ(page->warningSlider()->percentText(), "20%");
  page->criticalSlider()->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(preferences->criticalThreshold(), 0.15);
  EXPECT_EQ(stored("criticalThreshold"), 0.15);

  choose(page->styleBox(), "Icon only");
  EXPECT_EQ(preferences->menuBarStyle(), MenuBarStyle::icon);
  EXPECT_EQ(stored("menuBarStyle"), "icon");

  // The switch shows what the fake login item reports after the change, not just that it was
  // clicked.
  page->launchSwitch()->click();
  EXPECT_TRUE(loginItem->reported);
  EXPECT_TRUE(page->launchSwitch()->isChecked());
}

// Provider style shows five menu-bar rows and icon style two. Hiding rows clears nothing, and a
// style set through the preferences updates the page without a pick.
TEST_F(SettingsPagesTest, TheMenuBarRowsFollowTheStyleAndKeepTheirValues) {
  GeneralPage* page = general();
  vuro::SettingsSection* section = page->menuBarSection();
  EXPECT_EQ(section->visibleRowCount(), 5);

  choose(page->styleBox(), "Icon only");
  EXPECT_EQ(section->visibleRowCount(), 2);
  EXPECT_FALSE(page->providerBox()->isVisibleTo(page));
  EXPECT_TRUE(page->tintSwitch()->isVisibleTo(page));

  // A change made elsewhere shows too, and nothing was cleared.
  preferences->setMenuBarStyle(MenuBarStyle::provider);
  EXPECT_EQ(section->visibleRowCount(), 5);
  EXPECT_EQ(page->styleBox()->currentText(), "Provider limit");
  // Claude is the pinned provider when none was stored.
  EXPECT_EQ(page->providerBox()->currentText(), "Claude");
  EXPECT_TRUE(page->resetTimeSwitch()->isChecked());
}

// Each provider keeps its own stored window, "secondary" for codex and "session" for claude. The
// limit picker lists the pinned provider's windows and selects its stored one.
TEST_F(SettingsPagesTest, ThePickersFollowThePinnedProviderAndTheModel) {
  preferences->setProviderOrder({grok, codex, claude, cursor});
  preferences->setMenuBarWindow("secondary", codex);
  preferences->setMenuBarWindow("session", claude);
  harness.setLimits(claude, limitsWith({window("session", "Session"), window("weekly", "Weekly")}));
  harness.setLimits(codex, limitsWith({window("primary", "5h limit"), window("secondary", "Weekly limit")}));
  GeneralPage* page = general();

  // All four providers in the user's order, none present or enabled needed.
  EXPECT_EQ(page->providerBox()->texts(), (QStringList{"Grok", "Codex", "Claude", "Cursor"}));
  EXPECT_EQ(page->limitBox()->texts(), (QStringList{"Lowest left", "Session", "Weekly"}));
  EXPECT_EQ(page->limitBox()->currentText(), "Session");

  choose(page->providerBox(), "Codex");
  EXPECT_EQ(page->limitBox()->texts(), (QStringList{"Lowest left", "5h limit", "Weekly limit"}));
  EXPECT_EQ(page->limitBox()->currentText(), "Weekly limit");

  // Grok reports nothing: only "Lowest left".
  choose(page->providerBox(), "Grok");
  EXPECT_EQ(page->limitBox()->texts(), QStringList{"Lowest left"});

  // The model stops reporting the stored window: it stays, marked.
  preferences->setPinnedProvider(claude);
  harness.setLimits(claude, limitsWith({window("weekly", "Weekly")}));
  EXPECT_EQ(page->limitBox()->texts(), (QStringList{"Lowest left", "Weekly", "Session (not reported now)"}));
  EXPECT_EQ(page->limitBox()->currentText(), "Session (not reported now)");
  EXPECT_EQ(preferences->menuBarWindow(claude), "session");
}

TEST_F(SettingsPagesTest, ADamagedFileOpensWithTheFallbacksAndIsNotWritten) {
  // Each value is wrong in kind, range or name: a threshold above its range, a threshold that is
  // text, an unknown provider, repeated and unknown entries in the order, a string where a list
  // belongs, a style in the wrong case and a switch that is not a boolean. The pages open on
  // fallbacks without writing the file back.
  open(R"({"warningThreshold": 0.9, "criticalThreshold": "low", "pinnedProvider": "gemini",)"
       R"( "menuBarWindows": {"claude": "opus weekly"}, "providerOrder": ["cursor", "cursor", "nobody"],)"
       R"( "disabledProviders": "codex", "menuBarStyle": "Provider", "showResetTime": "maybe"})");
  const std::string before = bytes();
  GeneralPage* page = general();
  ProvidersPage* list = providers(*preferences);
  // Several passes let any queued work run before the file is compared.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

  EXPECT_EQ(page->styleBox()->currentText(), "Provider limit");
  EXPECT_EQ(page->providerBox()->currentText(), "Claude");
  // The stored "opus weekly" is kept, title-cased and marked, since Claude reports no windows
  // here.
  EXPECT_EQ(page->limitBox()->currentText(), "Opus Weekly (not reported now)");
  EXPECT_EQ(page->warningSlider()->percentText(), "90%");
  // The text still shows 0.9, while the slider, which cannot go past 50%, sits at its maximum.
  EXPECT_EQ(page->warningSlider()->slider()->value(), page->warningSlider()->slider()->maximum());
  // A threshold that is no number reads as 0 and shows at its lowest.
  EXPECT_EQ(page->criticalSlider()->percentText(), "5%");
  // All four providers still show once each, with the first valid entry, cursor, on top.
  ASSERT_EQ(list->rows().size(), 4u);
  EXPECT_EQ(list->rows()[0]->provider(), cursor);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(loginItem->calls, 0);

  // A key at the slider's end moves nothing and writes nothing.
  page->warningSlider()->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  page->warningSlider()->slider()->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(page->warningSlider()->percentText(), "90%");

  // The user's first move writes what the slider shows.
  page->warningSlider()->slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(stored("warningThreshold"), 0.45);
  EXPECT_EQ(page->warningSlider()->percentText(), "45%");
}

TEST_F(SettingsPagesTest, TheNotificationSwitchWritesAtOnceAndSaysWhenNoServiceIsThere) {
  // Without the notifications the page has no row for them.
  EXPECT_EQ(general()->limitAlertsRow(), nullptr);

  testing::FakeDesktopNotifier notifier;
  LimitAlerts alerts({*harness.model, *preferences, *defaults, notifier, harness.env, {}});
  // With a LimitAlerts the page gets its row, and the alerts read and write the same defaults.
  auto* page = keep(new GeneralPage(*harness.model, *preferences, launchAtLogin, &alerts));
  LimitAlertsRow* row = page->limitAlertsRow();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->title(), QStringLiteral("Notify when a limit runs low"));
  EXPECT_EQ(row->toggle()->accessibleName(), QStringLiteral("Notify when a limit runs low"));
  EXPECT_FALSE(row->toggle()->isChecked());
  // The key stays out of the file until the user switches.
  EXPECT_TRUE(stored("limitAlertsEnabled").isUndefined());
  // Off, showing the page asks the service nothing.
  EXPECT_EQ(notifier.checks, 0);

  // Switching on writes at once and asks the service for its availability a first time.
  row->toggle()->click();
  EXPECT_TRUE(alerts.isEnabled());
  EXPECT_EQ(stored("limitAlertsEnabled"), true);
  EXPECT_EQ(notifier.checks, 1);
  // On, each time the page comes on screen it asks again.
  page->hide();
  page->show();
  EXPECT_EQ(notifier.checks, 2);

  struct Case {
    DesktopNotifier::Availability availability;
    QString note;
  };
  const Case cases[] = {
      {DesktopNotifier::Availability::missing, QStringLiteral("No notification service")},
      {DesktopNotifier::Availability::present,
       QStringLiteral("At the warning level, and again when a limit runs out.")},
      {DesktopNotifier::Availability::unknown,
       QStringLiteral("At the warning level, and again when a limit runs out.")},
  };
  // The subtitle follows the availability as it changes, and an unknown service reads like a
  // present one.
  for (const Case& c : cases) {
    notifier.setAvailability(c.availability);
    EXPECT_EQ(row->subtitle(), c.note);
    EXPECT_EQ(LimitAlertsRow::note(c.availability), c.note);
  }
  // The switch follows a change made elsewhere, and works with no service.
  notifier.setAvailability(DesktopNotifier::Availability::missing);
  // Switching off through LimitAlerts unchecks the row, and a click turns it back on with no
  // service.
  alerts.setEnabled(false);
  EXPECT_FALSE(row->toggle()->isChecked());
  row->toggle()->click();
  EXPECT_TRUE(alerts.isEnabled());
  EXPECT_EQ(stored("limitAlertsEnabled"), true);
}

TEST_F(SettingsPagesTest, AfterAUserMoveTheSlidersShowWhatWasStored) {
  // The warning starts at 0.20, so critical may be at most 0.15.
  preferences->setWarningThreshold(0.20);
  GeneralPage* page = general();
  ThresholdSlider* warning = page->warningSlider();
  ThresholdSlider* critical = page->criticalSlider();

  // Critical above warning minus five points is stored as that.
  drag(critical->slider(), 5);  // 0.30
  EXPECT_DOUBLE_EQ(preferences->criticalThreshold(), 0.15);
  EXPECT_DOUBLE_EQ(stored("criticalThreshold").toDouble(), 0.15);
  EXPECT_EQ(critical->slider()->value(), 2);
  EXPECT_EQ(critical->percentText(), "15%");

  // Lowering the warning drags the critical threshold down with it.
  drag(warning->slider(), 0);  // 0.10
  EXPECT_EQ(preferences->warningThreshold(), 0.10);
  EXPECT_DOUBLE_EQ(preferences->criticalThreshold(), 0.05);
  EXPECT_EQ(critical->slider()->value(), 0);
  EXPECT_EQ(critical->percentText(), "5%");
  EXPECT_DOUBLE_EQ(stored("criticalThreshold").toDouble(), 0.05);
}

TEST_F(SettingsPagesTest, ARefusedLoginItemLeavesTheSwitchAsReported) {
  // The fake refuses the change, so the switch stays off and one failure line is logged.
  loginItem->refuse = true;
  GeneralPage* page = general();
  page->launchSwitch()->click();
  EXPECT_FALSE(page->launchSwitch()->isChecked());
  EXPECT_FALSE(launchAtLogin.isEnabled());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].startsWith("launch at login change failed: "));

  // A change made outside the program shows when the page comes up again.
  loginItem->reported = true;
  page->hide();
  page->show();
  EXPECT_TRUE(page->launchSwitch()->isChecked());
  // The count stays at the click's single call, so showing the page again adds none.
  EXPECT_EQ(loginItem->calls, 1);
}

// Rows follow the default order Claude, Codex, Grok, Cursor. Only Claude has the live-limits
// switch, and Grok and Cursor carry the note that Codex lacks.
TEST_F(SettingsPagesTest, RowsShowEachProvidersTextsAndPresence) {
  harness.makePresent(claude);
  ProvidersPage* page = providers(*preferences);
  const auto rows = page->rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]->presence()->text(), "\u2713 Found");
  EXPECT_EQ(rows[1]->presence()->text(), "Not found");
  EXPECT_EQ(rows[0]->dataSource()->text(), "Reads: ~/.claude/projects and ~/.claude/.credentials.json");
  EXPECT_TRUE(rows[0]->dataSource()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_NE(rows[0]->liveLimitsSwitch(), nullptr);
  EXPECT_EQ(rows[1]->liveLimitsSwitch(), nullptr);
  EXPECT_EQ(rows[1]->note(), nullptr);
  ASSERT_NE(rows[2]->note(), nullptr);
  ASSERT_NE(rows[3]->note(), nullptr);
  EXPECT_EQ(rows[0]->upButton()->accessibleName(), "Move Claude up");
  EXPECT_EQ(rows[3]->downButton()->toolTip(), "Move down");

  // Presence is read from the disk at each refresh.
  harness.makePresent(codex);
  // This preference change is what brings the refresh that picks up Codex's new presence.
  preferences->setClaudeLiveLimits(false);
  EXPECT_EQ(rows[1]->presence()->text(), "\u2713 Found");
  EXPECT_FALSE(rows[0]->liveLimitsSwitch()->isChecked());
  rows[0]->liveLimitsSwitch()->click();
  EXPECT_TRUE(preferences->claudeLiveLimits());
  EXPECT_EQ(stored("claudeLiveLimits"), true);
}

TEST_F(SettingsPagesTest, MoveButtonsReorderTheRowsAndWriteTheOrder) {
  ProvidersPage* page = providers(*preferences);
  auto rows = page->rows();
  // The first row cannot move up and the last cannot move down. Their buttons are disabled, so
  // clicking them writes nothing.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->upButton()->isEnabled(), i > 0) << i;
    EXPECT_EQ(rows[i]->downButton()->isEnabled(), i < 3) << i;
  }
  const std::string before = bytes();
  rows[0]->upButton()->click();
  rows[3]->downButton()->click();
  EXPECT_EQ(bytes(), before);

  page->row(codex)->upButton()->setFocus();
  page->row(codex)->upButton()->click();
  EXPECT_EQ(preferences->providerOrder(), (std::vector<ProviderID>{codex, claude, grok, cursor}));
  EXPECT_EQ(stored("providerOrder").toVariant().toStringList(), (QStringList{"codex", "claude", "grok", "cursor"}));
  // The rows are fetched again after the move, since the page has reordered them.
  rows = page->rows();
  EXPECT_EQ(rows[0]->provider(), codex);
  EXPECT_EQ(rows[1]->provider(), claude);
  EXPECT_FALSE(rows[0]->upButton()->isEnabled());
  EXPECT_TRUE(rows[1]->upButton()->isEnabled());
  // The moved row keeps the focus, on the button that can still move it.
  EXPECT_TRUE(page->row(codex)->downButton()->hasFocus());
}

TEST_F(SettingsPagesTest, SwitchingAProviderChangesWhatIsPresentOnTheNextTurn) {
  harness.makePresent(claude);
  harness.makePresent(codex);
  // The page uses the harness's preferences, which the model follows, so switching a provider off
  // changes what the model reports as present. The change lands asynchronously, hence waitUntil.
  ProvidersPage* page = providers(harness.preferences);
  std::vector<AppModel::Property> told;
  auto watch = harness.model->observe([&told](AppModel::Property property) { told.push_back(property); });
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(told.empty());  // building the page started nothing

  page->row(claude)->enabledSwitch()->click();
  EXPECT_EQ(harness.preferences.disabledProviders(), std::set<ProviderID>{claude});
  EXPECT_FALSE(page->row(claude)->enabledSwitch()->isChecked());
  EXPECT_TRUE(waitUntil([&] { return harness.model->present() == std::vector<ProviderID>{codex}; }));
  page->row(claude)->enabledSwitch()->click();
  EXPECT_TRUE(waitUntil([&] { return harness.model->present() == std::vector<ProviderID>{claude, codex}; }));

  told.clear();
  // Reordering starts a refresh of the model.
  page->row(codex)->upButton()->click();
  EXPECT_TRUE(
      waitUntil([&] { return std::find(told.begin(), told.end(), AppModel::Property::isRefreshing) != told.end(); }));
}

// The first click disables the button, so the second does nothing and only one reread starts. The
// observer sees the rereading property change once at the start and once at the end.
TEST_F(SettingsPagesTest, ReReadPressedTwiceStartsOneReRead) {
  ProvidersPage* page = providers(*preferences);
  ProviderRow* row = page->row(claude);
  int rereadChanges = 0;
  auto watch = harness.model->observe([&rereadChanges](AppModel::Property property) {
    if (property == AppModel::Property::rereading) ++rereadChanges;
  });
  EXPECT_EQ(row->rereadButton()->text(), "Re-read history");
  EXPECT_FALSE(row->spinner()->isVisibleTo(page));

  row->rereadButton()->click();
  row->rereadButton()->click();
  EXPECT_EQ(rereadChanges, 1);
  EXPECT_EQ(row->rereadButton()->text(), "Re-reading\u2026");
  EXPECT_FALSE(row->rereadButton()->isEnabled());
  EXPECT_TRUE(row->spinner()->isVisibleTo(page));

  EXPECT_TRUE(waitUntil([&] { return harness.model->rereading().empty(); }, 20000));
  EXPECT_EQ(rereadChanges, 2);
  EXPECT_EQ(row->rereadButton()->text(), "Re-read history");
  EXPECT_TRUE(row->rereadButton()->isEnabled());
  EXPECT_FALSE(row->spinner()->isVisibleTo(page));
}

// An updater that is never available and checks for nothing, used to build the settings window.
class NoUpdater final : public vuro::Updater {
 public:
  bool isAvailable() const override { return false; }
  void checkForUpdates() override {}
};

// The factory builds no window until one is shown, and appends the kit's About page after the
// three program pages.
TEST_F(SettingsPagesTest, TheWindowsFactoryHandsOverThePagesWithoutOpeningAWindow) {
  NoUpdater updater;
  auto controller = makeSettingsWindow(updater, *harness.model, *preferences, launchAtLogin, harness.locations);
  EXPECT_EQ(controller->window(), nullptr);
  const auto& list = controller->pages();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].id, "general");
  EXPECT_EQ(list[1].id, "providers");
  EXPECT_EQ(list[2].id, "machines");
  EXPECT_EQ(list[3].id, vuro::SettingsPage::aboutID);

  // Each builder makes a new page over the given model and preferences.
  std::unique_ptr<QWidget> first(list[0].content());
  std::unique_ptr<QWidget> second(list[0].content());
  EXPECT_NE(first.get(), second.get());
  ASSERT_NE(dynamic_cast<GeneralPage*>(first.get()), nullptr);
  // A body built and owned here still follows later preference changes.
  std::unique_ptr<QWidget> body(list[1].content());
  auto* providersBody = dynamic_cast<ProvidersPage*>(body.get());
  ASSERT_NE(providersBody, nullptr);
  preferences->setProviderOrder({cursor, grok, codex, claude});
  EXPECT_EQ(providersBody->rows()[0]->provider(), cursor);

  // The kit draws the program's own symbols.
  QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    symbolPainter()(painter, "gearshape.fill", QRectF(0, 0, 20, 20), Qt::red);
  }
  EXPECT_EQ(image.pixelColor(10, 1).red(), 255);
  EXPECT_EQ(image.pixelColor(10, 10).alpha(), 0);  // the hole
}

// For each page, the window's accessible name is the page title, no focusable control has an empty
// or repeated name, and the listed names are among the controls.
TEST_F(SettingsPagesTest, TheWindowIsNamedByItsPageAndEachPagesControlsHaveNamesOfTheirOwn) {
  NoUpdater updater;
  auto controller = makeSettingsWindow(updater, *harness.model, *preferences, launchAtLogin, harness.locations);
  const struct {
    const char* id;
    QString title;
    std::vector<QString> named;  // among the controls
  } cases[] = {
      {"general", QStringLiteral("General"), {QStringLiteral("Warning below"), QStringLiteral("Critical below")}},
      {"providers",
       QStringLiteral("Providers"),
       {QStringLiteral("Re-read Claude history"), QStringLiteral("Re-read Codex history"),
        QStringLiteral("Re-read Grok history"), QStringLiteral("Re-read Cursor history")}},
      {"machines",
       QStringLiteral("Machines"),
       {QStringLiteral("Share usage with my other machines"), QStringLiteral("Choose the shared folder"),
        QStringLiteral("This machine's name")}},
      {"about", QStringLiteral("About"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    controller->show(QString::fromLatin1(c.id));
    QCoreApplication::processEvents();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(controller->window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), c.title);
    const std::vector<testing::AccessibleControl> controls = testing::focusableControls(controller->window());
    EXPECT_EQ(testing::emptyOrRepeatedNames(controls), QStringList()) << ::testing::PrintToString(controls);
    QStringList names;
    for (const auto& control : controls) names << control.name;
    for (const QString& name : c.named) EXPECT_TRUE(names.contains(name)) << name.toStdString();
  }
  // The window exists only after show, so it is closed here.
  controller->window()->close();
}

// The accessible value works in percent over the range and step, and a value set by a screen
// reader goes to the nearest step. The cases run in order: warning is raised to 0.40 first, which
// leaves critical room up to 0.35, so the asked 31 can be stored as 0.30.
TEST_F(SettingsPagesTest, TheSlidersValuesAreThePercentagesShown) {
  GeneralPage* page = general();
  const struct {
    const char* key;
    ThresholdSlider* slider;
    GeneralPageModel::SliderRange range;
    double (Preferences::*stored)() const;
    double asked;  // set by a screen reader, in percent
    double step;   // the nearest step, as stored
  } cases[] = {
      {"warningThreshold", page->warningSlider(), GeneralPageModel::warningRange, &Preferences::warningThreshold, 41,
       0.40},
      {"criticalThreshold", page->criticalSlider(), GeneralPageModel::criticalRange, &Preferences::criticalThreshold,
       31, 0.30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(c.slider->slider());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->role(), QAccessible::Slider);
    QAccessibleValueInterface* value = slider->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), std::round(((*preferences).*c.stored)() * 100));
    EXPECT_EQ(slider->text(QAccessible::Value), c.slider->percentText());
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), c.range.lower * 100);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), c.range.upper * 100);
    EXPECT_DOUBLE_EQ(value->minimumStepSize().toDouble(), 5);
    // A value set by a screen reader is a move of the user's: the nearest
    // step is stored and shown.
    value->setCurrentValue(c.asked);
    EXPECT_DOUBLE_EQ(((*preferences).*c.stored)(), c.step);
    EXPECT_DOUBLE_EQ(stored(c.key).toDouble(), c.step);
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), std::round(c.step * 100));
    EXPECT_EQ(slider->text(QAccessible::Value), GeneralPageModel::percentText(c.step));
    EXPECT_EQ(c.slider->percentText(), GeneralPageModel::percentText(c.step));
    EXPECT_EQ(c.slider->slider()->value(), GeneralPageModel::sliderPosition(c.step, c.range));
  }
}

}  // namespace
}  // namespace tokvane
