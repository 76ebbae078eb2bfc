#pragma once

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "TokvaneCore/Foundation/AtomicFile.hpp"
#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Machines/KeyFingerprint.hpp"
#include "TokvaneCore/Machines/MachineFile.hpp"
#include "TokvaneCore/Machines/MachineFolder.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
#include "TokvaneEngine/Machines/MachineExchange.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/InlineEnv.hpp"

namespace tokvane::testing {

// A real model over a real ledger in a temporary folder, on a runtime that
// runs everything at once: events go into the ledger through add(), and
// publish() makes the model read its 30-day summary back, as after an index
// run. Nothing is watched or fetched (no limits providers, not started).
struct SummaryModelHarness : EngineWorldOn<InlineEnv> {
  SummaryModelHarness() { makeModel(); }

  // One event `daysAgo` local days before today, at noon.
  void add(ProviderID provider, const std::string& model, int daysAgo, TokenCounts tokens,
           const std::string& session = "s") {
    const Date today = *calendar->startOfDay(Date::now());
    UsageEvent event;
    event.provider = provider;
    event.model = model;
    event.sessionID = session;
    event.dedupKey = "k" + std::to_string(serial++);
    event.timestamp = *calendar->addingDays(today, -daysAgo) + 43200;
    event.tokens = tokens;
    store->ingest({event}, *calendar);
  }

  void publish() { model->schedulePublish(); }

  // Shares usage through a folder that holds the file of another machine
  // named `name` with one event's worth of `tokens` today: the model is made
  // again with this machine's side of the folder, which reads it now.
  void shareWithAnotherMachine(const std::string& name, TokenCounts tokens) {
    const std::filesystem::path folder = data / "share";
    std::filesystem::create_directories(folder);
    MachineFile other;
    other.machineID = std::string(32, 'b');
    other.name = name;
    other.madeAt = Date{std::floor(Date::now().secondsSinceReferenceDate)};
    other.rows.daily = {
        {ProviderID::claude, "claude-sonnet-4-5", dayKey(Date::now(), *calendar), tokens, std::nullopt}};
    other.fingerprint = KeyFingerprint::of({"another machine's key"});
    AtomicFile::write(folder / MachineFolder::fileName(other.machineID), other.encoded());
    preferences.setShareFolder(folder.string());
    preferences.setMachineName("laptop");
    preferences.setShareUsage(true);
    dropModel();
    machines = MachineExchange::create(
        MachineExchange::Dependencies{.store = store, .env = env, .preferences = preferences, .defaults = defaults});
    makeModel(ModelParts{.machines = machines});
    std::weak_ptr<AppModel> weak = model;
    machines->start([weak] {
      if (auto self = weak.lock()) self->schedulePublish();
    });
  }

  std::shared_ptr<MachineExchange> machines;

  int serial = 0;
};

}  // namespace tokvane::testing
