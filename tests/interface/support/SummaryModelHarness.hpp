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

  // The folder shared with other machines.
  std::filesystem::path shareFolder() const { return shareFolderPath.empty() ? data / "share" : shareFolderPath; }
  // Another place for it (a picture shows it under the home folder).
  std::filesystem::path shareFolderPath;

  // A file of another machine, made now with one row of `tokens` today,
  // as it would write it.
  MachineFile machineFile(char id, const std::string& name, TokenCounts tokens) const {
    MachineFile file;
    file.machineID = std::string(32, id);
    file.name = name;
    file.madeAt = Date{std::floor(Date::now().secondsSinceReferenceDate)};
    file.rows.daily = {{ProviderID::claude, "claude-sonnet-4-5", dayKey(Date::now(), *calendar), tokens, std::nullopt}};
    file.fingerprint = KeyFingerprint::of({name + "'s key"});
    return file;
  }
  // Puts bytes into the shared folder under `fileName` (a machine's own
  // name unless given).
  void writeMachineFile(const MachineFile& file, std::string fileName = "") {
    if (fileName.empty()) fileName = MachineFolder::fileName(file.machineID);
    writeIntoShareFolder(fileName, file.encoded());
  }
  void writeIntoShareFolder(const std::string& fileName, const std::string& bytes) {
    std::filesystem::create_directories(shareFolder());
    AtomicFile::write(shareFolder() / fileName, bytes);
  }

  // Shares usage through shareFolder() as `name`: the model is made again
  // with this machine's side of the folder, which reads it now.
  void startSharing(const std::string& name = "laptop") {
    std::filesystem::create_directories(shareFolder());
    preferences.setShareFolder(shareFolder().string());
    preferences.setMachineName(name);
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

  // Shares usage with one other machine named `name`, whose file holds one
  // row of `tokens` today.
  void shareWithAnotherMachine(const std::string& name, TokenCounts tokens) {
    writeMachineFile(machineFile('b', name, tokens));
    startSharing();
  }

  std::shared_ptr<MachineExchange> machines;

  int serial = 0;
};

}  // namespace tokvane::testing
