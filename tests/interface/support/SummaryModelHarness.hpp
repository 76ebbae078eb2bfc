#pragma once

#include <string>

#include "TokvaneCore/Foundation/Calendar.hpp"
#include "TokvaneCore/Store/UsageStore.hpp"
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

  int serial = 0;
};

}  // namespace tokvane::testing
