/*
 * Wires the engine's parts together from the shell's surroundings and a configuration. The
 * credential source, locations and calendar are made first, then the ledger is opened. One
 * credential source and one HTTP client are shared by the four providers, which feed the indexer
 * and the limits service. These, with the machine exchange, feed the model, which is started last.
 * Engine declares the store before everything that holds it by reference, so the store outlives
 * them.
 */
#include "TokvaneEngine/Model/EngineComposition.hpp"

#include <utility>
#include <vector>

#include "TokvaneEngine/Model/LedgerOpening.hpp"
#include "TokvaneCore/Machines/OwnFileRecord.hpp"
#include "TokvaneCore/Net/CurlHTTPClient.hpp"
#include "TokvaneCore/Pricing/PriceTable.hpp"

namespace tokvane {

// Passes no writing refusal and drops the temporary flag, so a caller cannot tell an in-memory
// ledger from the file's.
std::shared_ptr<UsageStore> openUsageStore(Env& env, const std::filesystem::path& dataHome) {
  return openLedger(env, dataHome).store;
}

std::unique_ptr<Engine> buildModel(const EngineSurroundings& surroundings, const EngineConfiguration& configuration) {
  auto engine = std::make_unique<Engine>();
  Env& env = surroundings.env;
  const std::filesystem::path& home = configuration.home;

  engine->credentials = std::make_shared<SecurityCLICredentialSource>(configuration.securityTool);
  engine->locations = ProviderLocations(home);
  engine->calendar = std::make_shared<LocalCalendar>();
  // A ledger that cannot be opened comes back in memory with `temporary` set, and that flag goes
  // on to the machine exchange and the model.
  OpenedLedger ledger = openLedger(env, configuration.dataHome, configuration.ledgerWritingRefused);
  engine->store = std::move(ledger.store);
  engine->temporaryLedger = ledger.temporary;
  engine->http = std::make_shared<CurlHTTPClient>();

  engine->claude =
      std::make_shared<ClaudeLimitsProvider>(engine->credentials, engine->http, configuration.claudeBaseURL);
  // The Codex provider, the indexer and the limits service keep a reference to the store, so none
  // of them may outlive `engine->store`.
  engine->codex = std::make_shared<CodexLimitsProvider>(*engine->store, engine->credentials, engine->http,
                                                        engine->locations.codexHome(), configuration.codexBaseURL);
  engine->grok = std::make_shared<GrokLimitsProvider>(engine->credentials, engine->http, engine->locations.grokHome());
  engine->cursor =
      std::make_shared<CursorProvider>(engine->credentials, engine->http, engine->locations.cursorStateDB());

  engine->indexer =
      std::make_unique<IndexerService>(*engine->store, engine->locations, engine->cursor, engine->calendar, env);
  engine->limitsService = std::make_shared<LimitsService>(
      std::vector<std::shared_ptr<LimitsProvider>>{engine->claude, engine->codex, engine->grok, engine->cursor},
      *engine->store, surroundings.preferences, env);

  // The own-file record sits in the ledger's folder, <dataHome>/Tokvane, even when the ledger in
  // use is in memory.
  engine->machines = MachineExchange::create(MachineExchange::Dependencies{
      .store = engine->store,
      .env = env,
      .preferences = surroundings.preferences,
      .defaults = surroundings.defaults,
      .calendar = engine->calendar,
      .overrides = configuration.machines,
      .hostName = {},
      .temporaryLedger = engine->temporaryLedger,
      .ownFileRecord = OwnFileRecord::in(ledgerFile(configuration.dataHome).parent_path()),
  });

  engine->model = AppModel::create(AppModel::Dependencies{
      .store = engine->store,
      .locations = engine->locations,
      .indexer = *engine->indexer,
      .limitsService = engine->limitsService,
      .preferences = surroundings.preferences,
      .defaults = surroundings.defaults,
      .env = env,
      .notifications = surroundings.notifications,
      .widgets = surroundings.widgets,
      .calendar = engine->calendar,
      // Read once, here; a missing or broken resource gives an empty table.
      .prices = std::make_shared<const PriceTable>(PriceTable::bundled()),
      .snapshots = SnapshotStore(configuration.snapshotContainer),
      .temporaryLedger = engine->temporaryLedger,
      .machines = engine->machines,
  });
  // Started only once every part it was handed exists; until then nothing runs.
  engine->model->start();
  return engine;
}

}  // namespace tokvane
