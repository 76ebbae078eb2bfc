/*
 * Builds the engine's configuration and, for tests, puts a model together by hand from an
 * EngineWorld's parts: the ledger store, an indexer, a limits service and the AppModel over them.
 * openLedger makes the store on first use, makeModel opens it and builds the rest on it, and
 * dropModel, which the destructor also runs, lets the model go before the services it uses.
 */
#include "tests/support/EngineWorld.hpp"

#include <utility>

namespace tokvane::testing {

EngineConfiguration engineConfiguration(const std::filesystem::path& home, const std::filesystem::path& data,
                                        std::optional<std::filesystem::path> container, std::string providersURL,
                                        std::filesystem::path securityTool) {
  EngineConfiguration configuration;
  configuration.home = home;
  configuration.dataHome = data;
  configuration.snapshotContainer = std::move(container);
  configuration.securityTool = std::move(securityTool);
  // Both providers share one URL: it is copied for the first and then moved into the second, so
  // these two lines must stay in this order.
  configuration.claudeBaseURL = providersURL;
  configuration.codexBaseURL = std::move(providersURL);
  return configuration;
}

bool engineIsIdle(const Engine& engine) {
  // Idle needs the first index run ended and no publish under way, then no provider's limits fetch
  // in flight; a provider with no state yet does not count as busy.
  if (!engine.model->firstIndexEnded() || engine.model->isPublishing()) return false;
  for (ProviderID id : allProviders) {
    if (const auto state = engine.limitsService->state(id); state && state->inFlight) return false;
  }
  return true;
}

EngineWorld::EngineWorld(Env& env) : notifications(env), env_(env) {}

EngineWorld::~EngineWorld() { dropModel(); }

EngineSurroundings EngineWorld::surroundings() { return {env_, defaults, preferences, notifications, widgets}; }

EngineConfiguration EngineWorld::configuration(std::string providersURL,
                                               const std::optional<std::filesystem::path>& securityTool) const {
  // With no tool given, a path in the data folder under a name meant to hold no tool, so reading
  // the login fails.
  return engineConfiguration(home.path(), data.path(), container, std::move(providersURL),
                             securityTool.value_or(data / "no-such-tool"));
}

UsageStore& EngineWorld::openLedger() {
  // The store is made only once, so a ledger a test filled before makeModel is the one the model
  // uses.
  if (!store) store = std::make_shared<UsageStore>(ledger());
  return *store;
}

void EngineWorld::makeModel(ModelParts parts) {
  openLedger();
  // The indexer takes the store by reference, so the store must outlive it; the world's shared
  // pointer keeps it alive.
  indexer = std::make_unique<IndexerService>(*store, locations, nullptr, calendar, env_, std::move(parts.ingest),
                                             std::move(parts.indexing));
  limitsService = std::make_shared<LimitsService>(std::move(parts.providers), *store, preferences, env_);
  // The snapshot store writes through the test's file writer when one is set, and in the default
  // way otherwise.
  model = AppModel::create(AppModel::Dependencies{
      .store = store,
      .locations = locations,
      .indexer = *indexer,
      .limitsService = limitsService,
      .preferences = preferences,
      .defaults = defaults,
      .env = env_,
      .notifications = notifications,
      .widgets = widgets,
      .calendar = calendar,
      .prices = prices,
      .snapshots = snapshotFileLayer ? SnapshotStore(container, snapshotFileLayer) : SnapshotStore(container),
      .machines = std::move(parts.machines),
  });
}

void EngineWorld::dropModel() {
  // Nothing of the model may run once the parts it uses are gone.
  model.reset();
  // The services go after the model and in the reverse of the order they were made: limits service
  // first, then indexer.
  limitsService.reset();
  indexer.reset();
}

}  // namespace tokvane::testing
