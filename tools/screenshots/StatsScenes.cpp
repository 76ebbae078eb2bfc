// The Stats and Models tabs over a realistic month of three tools (Grok's
// models without a published price), in both units, plus the indexing and
// empty states, laid out at the popover's width; and the popover while other
// machines share their usage (every machine, this one, by machine).

#include <optional>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tokvane/Models/ModelsTabContent.hpp"
#include "Tokvane/Models/SummaryTable.hpp"
#include "Tokvane/Popover/PopoverRoot.hpp"
#include "Tokvane/Stats/SummarySection.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneCore/Summary/SummaryWindow.hpp"
#include "tests/interface/support/SummaryModelHarness.hpp"
#include "tools/screenshots/Scene.hpp"

#include <QCoreApplication>

namespace tokvane::screenshots {
namespace {

// Thursday 2026-12-10 15:00 UTC: the pictures' "now".
const Date sceneNow = Date::fromUnix(1796914800);

std::shared_ptr<const Calendar> utc() {
  static const auto calendar = std::make_shared<const FixedOffsetCalendar>(0);
  return calendar;
}

struct SceneModel {
  ProviderID provider;
  const char* name;
  double share;  // of the tool's daily tokens
};
struct SceneTool {
  ProviderID provider;
  double tokensPerDay;
  double phase;
  std::vector<SceneModel> models;
};

// Three tools, a few models each; Grok's models have no published price.
std::vector<SceneTool> usualTools() {
  return {
      {ProviderID::claude,
       9.0e6,
       0.0,
       {{ProviderID::claude, "claude-sonnet-4-5", 0.72},
        {ProviderID::claude, "claude-opus-4-1", 0.2},
        {ProviderID::claude, "claude-haiku-4-5", 0.08}}},
      {ProviderID::codex, 5.5e6, 2.1, {{ProviderID::codex, "gpt-5-codex", 0.8}, {ProviderID::codex, "gpt-5", 0.2}}},
      {ProviderID::grok,
       2.2e6,
       4.0,
       {{ProviderID::grok, "grok-build-experimental", 0.7}, {ProviderID::grok, "grok-code-preview", 0.3}}},
  };
}

// The same tools under the names real logs also carry: a dated release with
// a dashed date, and a cloud platform's name of a listed model, both priced.
std::vector<SceneTool> routedTools() {
  return {
      {ProviderID::claude,
       9.0e6,
       0.0,
       {{ProviderID::claude, "claude-sonnet-4-5-20250929", 0.6},
        {ProviderID::claude, "converse/jp.anthropic.claude-haiku-4-5-20251001-v1:0", 0.4}}},
      {ProviderID::codex,
       5.5e6,
       2.1,
       {{ProviderID::codex, "gpt-5-1-codex-2025-11-13", 0.7}, {ProviderID::codex, "gpt-5-codex", 0.3}}},
      {ProviderID::grok, 2.2e6, 4.0, {{ProviderID::grok, "grok-build-experimental", 1.0}}},
  };
}

// A month of work: weekdays busier than weekends, each tool on its own
// rhythm.
void addMonth(UsageStore& store, Date now, const Calendar& calendar,
              const std::vector<SceneTool>& tools = usualTools()) {
  const Date today = *calendar.startOfDay(now);
  std::vector<UsageEvent> events;
  int key = 0;
  for (const SceneTool& tool : tools) {
    for (int day = 0; day < 30; ++day) {
      const Date start = *calendar.addingDays(today, day - 29);
      const auto weekday = static_cast<int64_t>(std::floor(start.unixSeconds() / 86400.0)) % 7;  // 0 = Thursday
      const bool weekend = weekday == 2 || weekday == 3;
      const double wave = 1.0 + 0.45 * std::sin(day / 3.1 + tool.phase) + 0.2 * std::sin(day * 1.7 + tool.phase * 2);
      if (tool.provider == ProviderID::grok && day < 9) continue;  // started using it later
      const double volume = tool.tokensPerDay * std::max(0.05, wave) * (weekend ? 0.25 : 1.0);
      for (const SceneModel& model : tool.models) {
        const auto total = static_cast<int64_t>(volume * model.share);
        UsageEvent event;
        event.provider = model.provider;
        event.model = model.name;
        event.sessionID = std::string(model.name) + "-" + std::to_string(day / 2);
        event.dedupKey = "scene-" + std::to_string(key++);
        event.timestamp = start + 36000;
        event.tokens.uncachedInput = total / 12;
        event.tokens.cacheRead = total * 7 / 10;
        event.tokens.cacheWrite5m = total / 14;
        event.tokens.cacheWrite1h = total / 40;
        event.tokens.output = total - event.tokens.uncachedInput - event.tokens.cacheRead - event.tokens.cacheWrite5m -
                              event.tokens.cacheWrite1h;
        events.push_back(event);
      }
    }
  }
  store.ingest(events, calendar);
}

UsageSummary monthOfUsage() {
  UsageStore store(":memory:");
  addMonth(store, sceneNow, *utc());
  return store.summary(30, sceneNow, *utc(), PriceTable::bundled());
}

const UsageSummary& sceneSummary() {
  static const UsageSummary summary = monthOfUsage();
  return summary;
}

// An empty month ending today.
UsageSummary emptyMonth() {
  UsageSummary summary = UsageSummary::empty();
  summary.windowEnd = *utc()->startOfDay(sceneNow);
  return summary;
}

// The popover's middle band: 420 wide, 16 of padding, the window's colour.
QImage inPopover(QWidget* content, Appearance appearance) {
  QWidget frame;
  frame.setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&frame);
  layout->setContentsMargins(16, 16, 16, 16);
  content->setParent(&frame);
  layout->addWidget(content);
  frame.setPalette(paletteFor(appearance));
  frame.ensurePolished();
  layout->activate();
  const int height = frame.hasHeightForWidth() ? frame.heightForWidth(420) : frame.sizeHint().height();
  frame.resize(420, height);
  return grabWidget(frame, appearance);
}

QImage statsScene(Appearance appearance, const UsageSummary& summary, std::optional<IndexingProgress> indexing,
                  SummaryUnit unit) {
  auto* section = new SummarySection(utc());
  section->setContent(summary, indexing, unit);
  return inPopover(section, appearance);
}

QImage modelsScene(Appearance appearance, const UsageSummary& summary, std::optional<IndexingProgress> indexing,
                   SummaryUnit unit, BreakdownMode mode, bool showAll) {
  auto* content = new ModelsTabContent(utc());
  content->setContent(summary, indexing, unit);
  content->table()->setMode(mode);
  content->table()->setShowAll(showAll);
  return inPopover(content, appearance);
}

// The whole popover of the harness's model, opened on `tab` (no fade from
// another one), once it has published.
QImage grabPopover(testing::SummaryModelHarness& h, PopoverTab tab, Appearance appearance,
                   std::optional<int> focused = std::nullopt, const std::function<void(PopoverRoot&)>& prepare = {}) {
  h.publish();
  h.preferences.setPopoverTab(tab);
  PopoverRoot root(*h.model, h.preferences, {}, h.locations);
  root.setPalette(paletteFor(appearance));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  if (prepare) prepare(root);
  root.measure();
  root.resize(PopoverRoot::width, static_cast<int>(std::ceil(root.heights().total())));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  if (focused) focusFromKeyboard(root, *focused);
  return grabWidget(root, appearance);
}

// The whole popover on the Stats or Models tab, over a real model whose ledger holds
// the month up to today (its days and its footer follow the clock).
QImage popoverScene(Appearance appearance, PopoverTab tab, const std::vector<SceneTool>& tools = usualTools(),
                    std::optional<int> focused = std::nullopt) {
  testing::SummaryModelHarness h;
  addMonth(*h.store, Date::now(), *h.calendar, tools);
  return grabPopover(h, tab, appearance, focused);
}

// The Stats tab over a ledger that can be read but not written: its
// history shows, and the footer says that nothing new is saved.
QImage notSavingScene(Appearance appearance) {
  testing::SummaryModelHarness h;
  addMonth(*h.store, Date::now(), *h.calendar);
  h.dropModel();
  h.store.reset();
  h.store = std::make_shared<UsageStore>(h.ledger(), UsageStore::Options{.access = UsageStore::Access::readOnly});
  h.makeModel();
  return grabPopover(h, PopoverTab::stats, appearance);
}

// The popover of this machine's month and the month of two others that
// share theirs (a desktop working mostly with Codex, a build server with
// Claude Code), every machine shown.
QImage everyMachineScene(Appearance appearance, PopoverTab tab, MachineScope scope,
                         std::optional<BreakdownMode> mode = std::nullopt) {
  testing::SummaryModelHarness h;
  addMonth(*h.store, Date::now(), *h.calendar);
  const struct {
    char id;
    const char* name;
    std::vector<SceneTool> tools;
  } others[] = {
      {'d', "desk", {{ProviderID::codex, 7.0e6, 1.0, {{ProviderID::codex, "gpt-5-codex", 1.0}}}}},
      {'5', "build-server", {{ProviderID::claude, 3.0e6, 3.0, {{ProviderID::claude, "claude-sonnet-4-5", 1.0}}}}},
  };
  for (const auto& other : others) {
    UsageStore ledger(":memory:");
    addMonth(ledger, Date::now(), *h.calendar, other.tools);
    MachineFile file = h.machineFile(other.id, other.name, {});
    const SummaryWindow window = SummaryWindow::lastDays(MachineFile::days, Date::now(), *h.calendar);
    file.rows = ledger.rows(window.firstKey, window.lastKey);
    h.writeMachineFile(file);
  }
  h.startSharing();
  h.preferences.setMachineScope(scope);
  return grabPopover(h, tab, appearance, std::nullopt, [mode](PopoverRoot& root) {
    if (!mode) return;
    for (SummaryTable* table : root.findChildren<SummaryTable*>()) table->setMode(*mode);
  });
}

SceneRegistration popoverStats("popover-stats", [](Appearance a) { return popoverScene(a, PopoverTab::stats); });
SceneRegistration popoverStatsMachines("popover-stats-all-machines", [](Appearance a) {
  return everyMachineScene(a, PopoverTab::stats, MachineScope::all);
});
SceneRegistration popoverStatsThisMachine("popover-stats-this-machine", [](Appearance a) {
  return everyMachineScene(a, PopoverTab::stats, MachineScope::thisMachine);
});
SceneRegistration popoverModelsMachines("popover-models-by-machine", [](Appearance a) {
  return everyMachineScene(a, PopoverTab::models, MachineScope::all, BreakdownMode::machine);
});
SceneRegistration popoverModels("popover-models", [](Appearance a) { return popoverScene(a, PopoverTab::models); });
SceneRegistration popoverModelsRouted("popover-models-routed",
                                      [](Appearance a) { return popoverScene(a, PopoverTab::models, routedTools()); });

// The keyboard focus on the info button (after the tab picker).
SceneRegistration popoverFocusInfo("popover-focus-info",
                                   [](Appearance a) { return popoverScene(a, PopoverTab::stats, usualTools(), 1); });
SceneRegistration popoverNotSaving("popover-not-saving", notSavingScene);

const IndexingProgress reading{ProviderID::codex, 1'300'000, 4'800'000};

SceneRegistration statsCost("stats-tab-cost", [](Appearance a) {
  return statsScene(a, sceneSummary(), std::nullopt, SummaryUnit::cost);
});
SceneRegistration statsTokens("stats-tab-tokens", [](Appearance a) {
  return statsScene(a, sceneSummary(), std::nullopt, SummaryUnit::tokens);
});
SceneRegistration statsIndexing("stats-tab-indexing",
                                [](Appearance a) { return statsScene(a, emptyMonth(), reading, SummaryUnit::cost); });
SceneRegistration statsEmpty("stats-tab-empty",
                             [](Appearance a) { return statsScene(a, emptyMonth(), std::nullopt, SummaryUnit::cost); });
SceneRegistration modelsCost("models-tab-cost", [](Appearance a) {
  return modelsScene(a, sceneSummary(), std::nullopt, SummaryUnit::cost, BreakdownMode::model, false);
});
SceneRegistration modelsTokensAll("models-tab-tokens-all", [](Appearance a) {
  return modelsScene(a, sceneSummary(), std::nullopt, SummaryUnit::tokens, BreakdownMode::model, true);
});
SceneRegistration modelsDays("models-tab-days", [](Appearance a) {
  return modelsScene(a, sceneSummary(), std::nullopt, SummaryUnit::cost, BreakdownMode::day, false);
});
SceneRegistration modelsIndexing("models-tab-indexing", [](Appearance a) {
  return modelsScene(a, emptyMonth(), reading, SummaryUnit::cost, BreakdownMode::model, false);
});
SceneRegistration modelsEmpty("models-tab-empty", [](Appearance a) {
  return modelsScene(a, emptyMonth(), std::nullopt, SummaryUnit::cost, BreakdownMode::model, false);
});

}  // namespace
}  // namespace tokvane::screenshots
