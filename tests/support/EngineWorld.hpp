#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"
#include "TokvaneCore/Providers/LimitsProvider.hpp"
#include "TokvaneCore/Providers/ProviderLocations.hpp"
#include "TokvaneCore/Snapshot/SnapshotStore.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/Indexing/IndexerService.hpp"
#include "TokvaneEngine/LiveLimits/LimitsService.hpp"
#include "TokvaneEngine/Machines/MachineExchange.hpp"
#include "TokvaneEngine/Model/AppModel.hpp"
#include "TokvaneEngine/Model/EngineComposition.hpp"
#include "TokvaneEngine/Settings/Preferences.hpp"
#include "TokvaneEngine/Settings/UserDefaults.hpp"
#include "tests/support/FakeCenters.hpp"
#include "tests/support/TempDir.hpp"

namespace tokvane::testing {

// Where no provider answers: a closed port of this machine, so that every
// fetch fails at once.
inline constexpr std::string_view unreachableProviders = "http://127.0.0.1:9";

// The engine's configuration over a home and a data folder: the ledger
// under `data`, the widget snapshot in `container`, both providers asked at
// `providersURL` and Claude Code's login read through `securityTool`.
EngineConfiguration engineConfiguration(const std::filesystem::path& home, const std::filesystem::path& data,
                                        std::optional<std::filesystem::path> container, std::string providersURL,
                                        std::filesystem::path securityTool);

// Whether the engine is started and idle: its first index run ended, no
// publish and no limits fetch in flight. A test waits for it before the engine goes.
bool engineIsIdle(const Engine& engine);

// How a model built by hand reads the logs and whom it asks for limits.
struct ModelParts {
  IndexerService::Options indexing;
  // How the indexer writes; none: the ledger's own ingest.
  IndexerService::IngestEvents ingest;
  std::vector<std::shared_ptr<LimitsProvider>> providers;
  // The side of the folder shared with other machines; none: nothing shared.
  std::shared_ptr<MachineExchange> machines;
};

// The surroundings of the engine in a test, on the test's runtime: a
// temporary home for the tools' logs and logins, a temporary data folder for
// the ledger and the widget snapshot, and the parts the application shell
// owns - in-memory preferences, a notification center within the process and
// counted widget reloads. A test builds the engine from it as the programs do
// (surroundings() and configuration()), or the model by hand from parts of
// its choosing (makeModel()).
class EngineWorld {
 public:
  explicit EngineWorld(Env& env);
  ~EngineWorld();
  EngineWorld(const EngineWorld&) = delete;
  EngineWorld& operator=(const EngineWorld&) = delete;

  EngineSurroundings surroundings();
  // By default no provider answers and Claude Code's login cannot be read.
  EngineConfiguration configuration(std::string providersURL = std::string(unreachableProviders),
                                    const std::optional<std::filesystem::path>& securityTool = std::nullopt) const;

  // Opens the hand-made model's ledger at ledger(), unless it is open, for a
  // test that fills it before the model is made.
  UsageStore& openLedger();
  // Makes the model by hand, not started: an indexer over the home and the
  // ledger, a limits service asking `parts.providers`, and the model on them.
  void makeModel(ModelParts parts = {});
  // Lets the hand-made model go, then its limits service and its indexer. A
  // harness whose own parts the model uses calls it before they go.
  void dropModel();

  std::filesystem::path ledger() const { return data / "usage.sqlite"; }

  TempDir home;
  TempDir data;
  InMemoryUserDefaults defaults;
  Preferences preferences{defaults};
  FakeNotificationCenter notifications;
  FakeWidgetCenter widgets;
  ProviderLocations locations{home.path()};
  std::shared_ptr<const Calendar> calendar = std::make_shared<LocalCalendar>();
  std::shared_ptr<const PriceTable> prices = std::make_shared<const PriceTable>(PriceTable::bundled());
  // Where the widget snapshot goes; none: nowhere.
  std::optional<std::filesystem::path> container = data / "container";
  // How the hand-made model's snapshot file is put in place; none: as the
  // program does. A test hands in one that fails like a full disk.
  SnapshotStore::FileWriter snapshotFileLayer;

  // Made by openLedger() and makeModel().
  std::shared_ptr<UsageStore> store;
  std::unique_ptr<IndexerService> indexer;
  std::shared_ptr<LimitsService> limitsService;
  std::shared_ptr<AppModel> model;

 private:
  Env& env_;
};

namespace detail {
template <class Runtime>
struct RuntimeOfWorld {
  Runtime env;
};
}  // namespace detail

// A world with the runtime it runs on, which is made before the world and
// goes after it.
template <class Runtime>
struct EngineWorldOn : detail::RuntimeOfWorld<Runtime>, EngineWorld {
  EngineWorldOn() : EngineWorld(this->env) {}
};

}  // namespace tokvane::testing
