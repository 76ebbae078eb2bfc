#pragma once

// A real application model for the popover's tests, screenshots and
// benchmark: a ledger and a home folder in temporary folders of their own,
// the Qt runtime, in-memory preferences and limits providers that count their
// fetches and answer what the caller queued. The model is not started; the
// limits service is bound to it, so fetches reach it. Made after the
// QApplication.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "Tokvane/Popover/PopoverAnchor.hpp"
#include "TokvaneCore/Providers/LimitsProvider.hpp"
#include "platform/qt/QtEnv.hpp"
#include "tests/support/EngineWorld.hpp"
#include "tests/support/ScriptedLimitsProvider.hpp"

namespace tokvane::popovertest {

// Processes Qt events until `done` holds or `timeoutMs` passed.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A top panel on a 1280 x 800 screen, the item near its right end.
inline PopoverAnchor topPanelAnchor() {
  return PopoverAnchor{QRect(1100, 0, 24, 24), std::nullopt, QRect(0, 0, 1280, 800), QRect(0, 24, 1280, 776)};
}

struct PopoverModel : testing::EngineWorldOn<QtEnv> {
  PopoverModel() {
    std::vector<std::shared_ptr<LimitsProvider>> answering;
    for (ProviderID id : allProviders) {
      providers.push_back(std::make_shared<testing::ScriptedLimitsProvider>(id));
      answering.push_back(providers.back());
    }
    IndexerService::Options indexing;
    indexing.parseThreads = 0;
    container.reset();  // no widget snapshot
    makeModel({.indexing = indexing, .providers = std::move(answering)});
    limitsService->start(model);
    // The service's first refresh (of no present provider) runs now, so a
    // test's first fetch is its own.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  }

  // Makes a provider's files exist, so the model counts it as present.
  void makePresent(ProviderID id) {
    std::filesystem::path path;
    switch (id) {
      case ProviderID::claude: path = locations.claudeProjects(); break;
      case ProviderID::codex: path = locations.codexSessions()[0]; break;
      case ProviderID::grok: path = locations.grokSessions(); break;
      case ProviderID::cursor: path = locations.cursorStateDB(); break;
    }
    if (id == ProviderID::cursor) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << "";
    } else {
      std::filesystem::create_directories(path);
    }
    model->updatePresent();
  }

  // Hands the model a provider's limits as a fetch would.
  void setLimits(ProviderID id, const ProviderLimits& limits) { model->limitsDidUpdate(id, limits); }

  testing::ScriptedLimitsProvider& provider(ProviderID id) { return *providers[static_cast<size_t>(id)]; }

  std::vector<std::shared_ptr<testing::ScriptedLimitsProvider>> providers;
};

}  // namespace tokvane::popovertest
